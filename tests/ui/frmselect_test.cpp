/*
 * Seeds a settings file in a temporary folder, opens the region picker on it, works it through its
 * real widgets and checks both the list and the file left behind. The fixture owns the folder and
 * one modIniFile, which the test and its dialogs share, so a second dialog built on it shows what
 * the next opening would load. Rows count from 0 and regions from 1, so row k stands for region k
 * + 1. Tests that click or measure the window frame show the dialog first; those that look at
 * loaded ticks need just the constructor.
 */
#include "core/catalogue.h"
#include "core/modinifile.h"
#include "support/test_helpers.h"
#include "ui/frmselect.h"
#include "ui/twips.h"

#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kKen = QStringLiteral("Ken");

class RegionDialog : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs without a usable
    // folder.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // Gives each region an explicit entry, so a later check can't pass merely because a key was
    // absent.
    void StoreAll(const QString& value) const {
        for (RegionNumber region = 1; region <= kRegionCount; ++region) {
            m_ini.WriteIniText(kKen, RegionCodes(region), value);
        }
    }
    QString Ken(RegionNumber region) const {
        // The fallback text differs from both "True" and "False", so a key that was not written
        // fails the comparison.
        return m_ini.ReadIniText(kKen, RegionCodes(region), QStringLiteral("(missing)"));
    }
    // Comparing raw bytes also catches a rewrite that leaves the values equal but changes the
    // layout.
    QByteArray FileBytes() const { return ReadAll(m_ini.IniFilePath()); }

    static QListWidget* List(frmSelect& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("List1"));
        // ASSERT_* needs a function returning void, so a missing widget is only recorded here and
        // the null pointer still reaches the caller.
        EXPECT_NE(list, nullptr);
        return list;
    }
    static QPushButton* Button(frmSelect& dialog, const char* name) {
        auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(button, nullptr) << name;
        return button;
    }
    // Element k is row k, that is region k + 1. Anything other than Qt::Checked counts as not
    // ticked.
    static std::vector<bool> Ticks(frmSelect& dialog) {
        std::vector<bool> ticks;
        QListWidget* list = List(dialog);
        for (int k = 0; k < list->count(); ++k) {
            ticks.push_back(list->item(k)->checkState() == Qt::Checked);
        }
        return ticks;
    }
    static void Show(frmSelect& dialog) {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    QTemporaryDir m_folder;
    // Built from m_folder.path(), so it must stay declared after m_folder; members are initialised
    // in declaration order.
    modIniFile m_ini{m_folder.path()};
};

TEST_F(RegionDialog, NoKenKeysShowsEveryRegionClear) {
    frmSelect dialog(m_ini);
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("取込み地域"));
    QListWidget* list = List(dialog);
    // Fatal, because the loop below turns each row index into a region number and needs the two
    // counts to agree.
    ASSERT_EQ(list->count(), kRegionCount);
    for (int k = 0; k < list->count(); ++k) {
        EXPECT_EQ(list->item(k)->text(), RegionNames(static_cast<RegionNumber>(k + 1))) << k;
        // Without this flag a row could show a tick box that a person can't change.
        EXPECT_TRUE(list->item(k)->flags() & Qt::ItemIsUserCheckable) << k;
    }
    EXPECT_EQ(Ticks(dialog), std::vector<bool>(kRegionCount, false));
    EXPECT_FALSE(QFile::exists(m_ini.IniFilePath())) << "opening alone must not write";
}

TEST_F(RegionDialog, ControlsSitAtTheirDesignPlaces) {
    // Not shown on purpose: the constructor alone must have put the controls in place.
    frmSelect dialog(m_ini);
    const struct {
        const char* name;
        const char* caption;
        QRect place;
    } buttons[] = {
        {"Command3", "設定保存後入力終了", TwipsRect(120, 120, 1815, 375)},
        {"Command1", "全て選択", TwipsRect(120, 600, 855, 375)},
        {"Command2", "全て解除", TwipsRect(1080, 600, 855, 375)},
    };
    for (const auto& row : buttons) {
        QPushButton* button = Button(dialog, row.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(row.caption)) << row.name;
        EXPECT_EQ(button->geometry(), row.place) << row.name;
    }
    // Only the corner is checked, since the list's size follows the window.
    EXPECT_EQ(List(dialog)->pos(), QPoint(TwipsToPixelsX(120), TwipsToPixelsY(1080)));
}

struct StoredValueCase {
    const char* value;
    bool ticked;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// StoredValueCase. The quotes keep the empty value visible in a failure message.
void PrintTo(const StoredValueCase& c, std::ostream* out) {
    *out << '"' << c.value << '"';
}

class RegionDialogStoredValue : public RegionDialog,
                                public ::testing::WithParamInterface<StoredValueCase> {};

// Only the value the harvest counts shows as ticked.
TEST_P(RegionDialogStoredValue, TokyoEntry) {
    m_ini.WriteIniText(kKen, QStringLiteral("tokyo"), QString::fromLatin1(GetParam().value));
    frmSelect dialog(m_ini);
    // Comparing the whole vector also proves that the other 46 rows stay clear.
    std::vector<bool> expected(kRegionCount, false);
    expected[7] = GetParam().ticked; // entry 7 is region 8, 東京
    EXPECT_EQ(Ticks(dialog), expected);
}

// The match is exact and case-sensitive: "true" and "1" must show as clear, just like "False" and
// the empty text.
INSTANTIATE_TEST_SUITE_P(Values, RegionDialogStoredValue,
                         ::testing::Values(StoredValueCase{"True", true},
                                           StoredValueCase{"False", false},
                                           StoredValueCase{"true", false},
                                           StoredValueCase{"1", false},
                                           StoredValueCase{"", false}));

TEST_F(RegionDialog, SavingOnlyTokyoWritesAll47Keys) {
    {
        frmSelect dialog(m_ini);
        Show(dialog);
        const auto found = List(dialog)->findItems(QStringLiteral("東京"), Qt::MatchExactly);
        // Fatal, since front() on an empty result would be undefined.
        ASSERT_EQ(found.size(), 1);
        found.front()->setCheckState(Qt::Checked);
        QTest::mouseClick(Button(dialog, "Command3"), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
    }
    // The 46 unticked regions must be stored as "False"; leaving their keys out would read back as
    // "(missing)" and fail.
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        EXPECT_EQ(Ken(region), region == 8 ? QStringLiteral("True") : QStringLiteral("False"))
            << RegionCodes(region).toStdString();
    }
}

// In each row stored is the opposite of written, so the button has to change all 47 entries for
// the test to pass.
struct AllCase {
    const char* name;
    const char* stored;
    const char* button;
    const char* written;
};

void PrintTo(const AllCase& c, std::ostream* out) {
    *out << c.name;
}

class RegionDialogAll : public RegionDialog, public ::testing::WithParamInterface<AllCase> {};

TEST_P(RegionDialogAll, ButtonThenSave) {
    const AllCase& c = GetParam();
    StoreAll(QString::fromLatin1(c.stored));
    // The QByteArray makes this a comparison of text; == on two const char* would compare
    // addresses.
    const bool ticked = QByteArray(c.written) == "True";
    {
        frmSelect dialog(m_ini);
        Show(dialog);
        QTest::mouseClick(Button(dialog, c.button), Qt::LeftButton);
        EXPECT_EQ(Ticks(dialog), std::vector<bool>(kRegionCount, ticked));
        QTest::mouseClick(Button(dialog, "Command3"), Qt::LeftButton);
    }
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        EXPECT_EQ(Ken(region), QString::fromLatin1(c.written)) << region;
    }
    frmSelect next(m_ini);
    EXPECT_EQ(Ticks(next), std::vector<bool>(kRegionCount, ticked));
}

INSTANTIATE_TEST_SUITE_P(Buttons, RegionDialogAll,
                         ::testing::Values(AllCase{"SelectAll", "False", "Command1", "True"},
                                           AllCase{"ClearAll", "True", "Command2", "False"}),
                         RowName());

TEST_F(RegionDialog, CloseBoxWritesNothing) {
    // One key only, so the file has both a ticked entry and absent ones before the dialog opens.
    m_ini.WriteIniText(kKen, QStringLiteral("hokk"), QStringLiteral("True"));
    const QByteArray before = FileBytes();
    {
        frmSelect dialog(m_ini);
        Show(dialog);
        QTest::mouseClick(Button(dialog, "Command2"), Qt::LeftButton);
        // Row 46 is region 47, the last. With everything else cleared, the list now differs from
        // the file in both directions, so a save on closing would show.
        List(dialog)->item(46)->setCheckState(Qt::Checked);
        dialog.close();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(FileBytes(), before);
    frmSelect next(m_ini);
    std::vector<bool> expected(kRegionCount, false);
    // The stored "hokk" entry is region 1, hence row 0; neither the clearing nor the tick on row
    // 46 may survive.
    expected[0] = true;
    EXPECT_EQ(Ticks(next), expected);
}

TEST_F(RegionDialog, ResizeRuleKeepsTheWidthAndShowsWholeRows) {
    frmSelect dialog(m_ini);
    Show(dialog);
    QListWidget* list = List(dialog);
    const int outerWidth = dialog.frameGeometry().width();
    const int row = list->sizeHintForRow(0);
    // The frame is drawn above and below the rows, so it counts twice in the list's height.
    const int frame = 2 * list->frameWidth();
    EXPECT_GE(outerWidth, TwipsToPixelsX(2200));
    const auto listFits = [&] {
        EXPECT_EQ(dialog.frameGeometry().width(), outerWidth);
        // Inside the client area, whole rows only.
        EXPECT_LE(list->geometry().bottom(), dialog.rect().bottom());
        EXPECT_LE(list->geometry().right(), dialog.rect().right());
        // With a frame of 2 and rows of 20, a height of 82 holds four rows and passes, while 90
        // leaves 8 over and fails.
        EXPECT_EQ((list->height() - frame) % row, 0) << list->height();
        // The gap under the list must be smaller than the margin plus about one row; a larger one
        // means another row would have fitted.
        EXPECT_LT(dialog.height() - list->geometry().bottom(), TwipsToPixelsY(120) + row + 2);
    };
    listFits();

    dialog.resize(dialog.width() + 60, dialog.height());
    EXPECT_EQ(dialog.frameGeometry().width(), outerWidth) << "a wider window snaps back";
    listFits();

    const int listHeight = list->height();
    dialog.resize(dialog.width(), dialog.height() + 3 * row);
    EXPECT_EQ(list->height(), listHeight + 3 * row);
    listFits();

    // At 96 DPI 900 twips are 60 pixels, while the list starts at 1080 twips, or 72 pixels, so no
    // room is left for rows.
    dialog.resize(dialog.width(), TwipsToPixelsY(900));
    EXPECT_EQ(list->height(), frame) << "shorter than the list's top leaves an empty list";
}

TEST_F(RegionDialog, EveryRegionCanBeReachedAndShowsWhole) {
    frmSelect dialog(m_ini);
    Show(dialog);
    QListWidget* list = List(dialog);
    // The two ends are the extremes of scrolling; a wrong range or a cut-off row would show there
    // first.
    for (const int k : {0, kRegionCount - 1}) {
        list->scrollToItem(list->item(k));
        const QRect entry = list->visualItemRect(list->item(k));
        EXPECT_TRUE(list->viewport()->rect().contains(entry)) << k;
    }
    // Opened as tall as the screen allows, for as many regions as fit.
    EXPECT_GE(list->height(),
              std::min(kRegionCount * list->sizeHintForRow(0),
                       QGuiApplication::primaryScreen()->availableGeometry().height() / 2));
}

TEST_F(RegionDialog, OpensOverItsOwner) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    // The uneven margins move the owner's centre about 10 pixels right and 10 down from the
    // screen's, 20 in Manhattan length, so a dialog centred on the screen would miss the limit of
    // 4.
    owner.setGeometry(area.adjusted(40, 30, -20, -10));
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    frmSelect dialog(m_ini, &owner);
    Show(dialog);
    const QPoint off = dialog.frameGeometry().center() - owner.frameGeometry().center();
    EXPECT_LE(off.manhattanLength(), 4) << off.x() << "," << off.y(); // centres round
}

} // namespace
