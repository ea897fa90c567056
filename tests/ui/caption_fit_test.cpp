// Every caption and label of every form is shown whole, in the fonts the program uses, at the
// screen resolution and with the fonts this run was started with (ctest runs it at 96 and at
// 144 DPI, with the system's fonts and under font sets of its own).
#include "core/catalogue.h"
#include "core/modinifile.h"
#include "harvest/listing_freshness.h"
#include "harvest/region_harvest.h"
#include "index/results_page.h"
#include "index/watch_words.h"
#include "platform/gui/program_fonts.h"
#include "ui/frmkillhtmlfile.h"
#include "ui/frmselect.h"
#include "ui/frmset.h"
#include "ui/status_note.h"
#include "ui/test_screen.h"
#include "ui/window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <string>
#include <vector>

namespace {

std::string Describe(const QWidget* control, const QString& text, const QString& fault) {
    const QString line =
        control->objectName() + QStringLiteral(" \"") + text + QStringLiteral("\": ") + fault;
    return line.toStdString();
}

QString SizeText(QSize size) {
    return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

// The box a text of `size` must fit in, or a fault.
void NeedInside(std::vector<std::string>& faults, const QWidget* control, const QString& text,
                QSize size, QRect inner, const char* what) {
    if (size.width() > inner.width() || size.height() > inner.height()) {
        faults.push_back(Describe(control, text,
                                  QString::fromLatin1(what) + QStringLiteral(" needs ") +
                                      SizeText(size) + QStringLiteral(", has ") +
                                      SizeText(inner.size())));
    }
}

QSize TextSize(const QWidget* control, const QString& text) {
    const QFontMetrics metrics = control->fontMetrics();
    return {metrics.horizontalAdvance(text), metrics.height()};
}

// A tick box or an option button: the caption beside its indicator, the indicator whole.
void CheckIndicatorButton(std::vector<std::string>& faults, const QAbstractButton* button,
                          bool radio) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QStyle* style = button->style();
    const QRect contents = style->subElementRect(
        radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, button);
    const QRect indicator = style->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    NeedInside(faults, button, button->text(), TextSize(button, button->text()), contents,
               "caption");
    if (!button->rect().contains(indicator)) {
        faults.push_back(Describe(button, button->text(),
                                  QStringLiteral("indicator ") + SizeText(indicator.size()) +
                                      QStringLiteral(" is cut by ") + SizeText(button->size())));
    }
}

void CheckPushButton(std::vector<std::string>& faults, const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    NeedInside(faults, button, button->text(), TextSize(button, button->text()), contents,
               "caption");
}

void CheckLabel(std::vector<std::string>& faults, const QLabel* label) {
    const QRect inner = label->contentsRect();
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    const QFontMetrics metrics = label->fontMetrics();
    int widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    NeedInside(faults, label, label->text(),
               {widest, metrics.height() * static_cast<int>(lines.size())}, inner, "text");
}

// Every entry whole across the list, beside its tick box where it has one.
void CheckList(std::vector<std::string>& faults, const QListWidget* list) {
    const int needed = list->sizeHintForColumn(0);
    const int room = list->viewport()->width();
    if (needed > room) {
        QString widest;
        for (int row = 0; row < list->count(); ++row) {
            const QString text = list->item(row)->text();
            if (list->fontMetrics().horizontalAdvance(text) >
                list->fontMetrics().horizontalAdvance(widest)) {
                widest = text;
            }
        }
        faults.push_back(Describe(list, widest,
                                  QStringLiteral("entries need ") + QString::number(needed) +
                                      QStringLiteral(" across, have ") + QString::number(room)));
    }
}

// Faults of the control's present texts. Every control, in the Gothic family or not, is drawn
// and measured in the program's own font, never in whatever the desktop's sans-serif is or
// whatever font stood in for a missing one.
void CheckControl(std::vector<std::string>& faults, const QWidget* control) {
    const QString drawn = QFontInfo(control->font()).family();
    if (drawn != QString::fromLatin1(kProgramFont)) {
        faults.push_back(Describe(control, QString(),
                                  QStringLiteral("drawn in ") + drawn + QStringLiteral(", not ") +
                                      QString::fromLatin1(kProgramFont)));
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
        CheckIndicatorButton(faults, box, false);
    } else if (const auto* option = qobject_cast<const QRadioButton*>(control)) {
        CheckIndicatorButton(faults, option, true);
    } else if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        CheckPushButton(faults, button);
    } else if (const auto* label = qobject_cast<const QLabel*>(control)) {
        CheckLabel(faults, label);
    } else if (const auto* list = qobject_cast<const QListWidget*>(control)) {
        CheckList(faults, list);
    }
}

// The whole title in a bold title-bar font beside a close button, a menu icon and another
// button or two: 24 logical pixels each at 96 DPI.
void CheckTitle(std::vector<std::string>& faults, const QWidget& window) {
    QFont bold = window.font();
    bold.setBold(true);
    const int needed = QFontMetrics(bold).horizontalAdvance(window.windowTitle()) +
                       qRound(3 * 24 * window.logicalDpiX() / 96.0);
    if (window.frameGeometry().width() < needed) {
        faults.push_back(Describe(&window, window.windowTitle(),
                                  QStringLiteral("title needs ") + QString::number(needed) +
                                      QStringLiteral(" across, has ") +
                                      QString::number(window.frameGeometry().width())));
    }
}

// Every named control of the form as it stands, but those never shown.
std::vector<std::string> FormFaults(const QWidget& form, const QStringList& neverShown = {}) {
    std::vector<std::string> faults;
    for (const QWidget* control : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->objectName().isEmpty() && !neverShown.contains(control->objectName())) {
            CheckControl(faults, control);
        }
    }
    return faults;
}

void ExpectNoFaults(const std::vector<std::string>& faults) {
    for (const std::string& fault : faults) {
        ADD_FAILURE() << fault;
    }
}

class CaptionFit : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(ExpectTestScreen());
    }
};

TEST_F(CaptionFit, SettingsDialog) {
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    std::vector<std::string> faults = FormFaults(dialog);
    CheckTitle(faults, dialog);
    // The address field shows a usual address whole, with room for the frame and the cursor.
    const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("Text1"));
    const QString usual = QStringLiteral("https://tv.example.co.jp/listings/");
    NeedInside(faults, field, usual, TextSize(field, usual + QStringLiteral("  ")),
               field->contentsRect(), "text");
    ExpectNoFaults(faults);
}

TEST_F(CaptionFit, RegionDialog) {
    frmSelect dialog(m_ini);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    std::vector<std::string> faults = FormFaults(dialog);
    CheckTitle(faults, dialog);
    ExpectNoFaults(faults);
    // Inside the dialog, no row cut, the last region reachable.
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("List1"));
    EXPECT_TRUE(dialog.rect().contains(list->geometry()));
    EXPECT_EQ(list->viewport()->height() % list->sizeHintForRow(0), 0);
    list->scrollToItem(list->item(kRegionCount - 1));
    EXPECT_TRUE(
        list->viewport()->rect().contains(list->visualItemRect(list->item(kRegionCount - 1))));
}

TEST_F(CaptionFit, DeletionDialog) {
    PutListing(0, 8, QDate(2026, 12, 28));
    PutListing(3, 47, QDate(2026, 11, 30));
    frmKillHtmlFile dialog(ProgramContext{Folder(), &m_clock}, m_prompter);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.findChild<QRadioButton*>(QStringLiteral("Option1_2"))->click();
    ASSERT_EQ(dialog.findChild<QListWidget*>(QStringLiteral("List1"))->count(), 2);
    // List2 only holds the file names the deletion walks.
    std::vector<std::string> faults = FormFaults(dialog, {QStringLiteral("List2")});
    CheckTitle(faults, dialog);
    ExpectNoFaults(faults);
}

// What the status line shows while the harvest walks `today`'s dates: its two lines as the
// harvest writes them, broken where the window breaks them.
QStringList StatusTexts(QDate today) {
    QStringList texts;
    for (QDate date = FirstHarvestDate(today, false); date <= today.addDays(kDaysAhead);
         date = date.addDays(1)) {
        for (RegionNumber region = 1; region <= kRegionCount; ++region) {
            for (BandNumber band = 0; band < kBandCount; ++band) {
                for (const char* activity : {"を調査中", "を編集中"}) {
                    texts.append(QLatin1Char(' ') + ShortDate(date) + QStringLiteral("の") +
                                 RegionNames(region) + QLatin1Char('\n') + BandLabels(band) +
                                 QLatin1Char(' ') + QString::fromUtf8(activity));
                }
            }
        }
    }
    return texts;
}

// The harvest's progress in each region, at the end of the longest walk.
QStringList ProgressTexts(std::uint64_t total) {
    QStringList texts;
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        texts.append(RegionNames(region) + QStringLiteral("  ") + QString::number(total) +
                     QStringLiteral(" / ") + QString::number(total));
    }
    return texts;
}

// The widest of the texts in the control's font, by its widest line.
QString Widest(const QWidget* control, const QStringList& texts) {
    const QFontMetrics metrics = control->fontMetrics();
    const auto width = [&](const QString& text) {
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        return widest;
    };
    QString found;
    for (const QString& text : texts) {
        if (found.isNull() || width(text) > width(found)) {
            found = text;
        }
    }
    return found;
}

TEST_F(CaptionFit, MainWindowInEveryRegion) {
    m_clock.Set(At(2026, 12, 28, 10));
    StorePast("place", 1);
    StorePast("windowstate", 0);
    frmKelbrin& window = OpenAndShow();
    ExpectNoFaults(FormFaults(window));

    auto* regions = Control<QListWidget>("List2");
    for (int row = 0; row < regions->count(); ++row) {
        regions->setCurrentRow(row);
        std::vector<std::string> faults;
        for (const char* label : {"Label1", "Label2", "Label4", "Label6"}) {
            CheckControl(faults, Control(label));
        }
        ExpectNoFaults(faults);
    }

    // Texts the window puts in its controls while it runs, beside those it starts with.
    StorePast("check1", 0);
    const auto longestWalk = static_cast<std::uint64_t>(kRegionCount) *
                             static_cast<std::uint64_t>(RegionHarvester::HarvestDays(m_ini)) *
                             static_cast<std::uint64_t>(kBandCount);
    const std::pair<const char*, QStringList> running[] = {
        {"Command1", {QStringLiteral("中止")}},
        {"Command19", {QStringLiteral("終了")}},
        {"Label3", ProgressTexts(longestWalk)},
        {"Label5", StatusTexts(m_clock.Today())},
    };
    for (const auto& [name, texts] : running) {
        QWidget* control = Control(name);
        const QString text = Widest(control, texts);
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            button->setText(text);
        } else {
            qobject_cast<QLabel*>(control)->setText(text);
        }
        std::vector<std::string> faults;
        CheckControl(faults, control);
        ExpectNoFaults(faults);
    }

    // The harvest's note at its longest, set as the window sets it (a step smaller where the
    // design font would cut it), never below the window's own text: every listing of every
    // region's refresh window changed, every watch word's hits up to the results page's bound.
    const auto mostChanged = static_cast<std::uint64_t>(kRegionCount) * (kDaysAhead + 1) *
                             static_cast<std::uint64_t>(kBandCount);
    auto* label = Control<QLabel>("Label3");
    for (const QString& note : {HarvestNote(mostChanged, std::nullopt),
                                HarvestNote(mostChanged, kMaxWatchWords * kResultsPageHits)}) {
        SetFittingText(label, note, kGothic15_75);
        std::vector<std::string> faults;
        CheckControl(faults, label);
        ExpectNoFaults(faults);
        EXPECT_GE(label->font().pointSizeF(), QApplication::font().pointSizeF())
            << note.toStdString();
    }
}

// The stamp of when the listing in view was fetched, at its longest (confirmed since, and yet
// more than a day old): whole at the address box's right end, on one line or broken in two
// before its notes, every line within the stamp's own width and all of them within its height,
// the address keeping a third of the box, at the window's design width and at its least.
TEST_F(CaptionFit, FetchStampAtItsLongest) {
    const QDate today(2026, 12, 28);
    m_clock.Set(At(2026, 12, 28, 10));
    const QString name = ListingFileName(0, 8, today);
    PutListing(0, 8, today);
    const QDateTime fetched = m_clock.Now().addDays(-3);
    QFile file(HtmlPath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(file.setFileTime(fetched, QFileDevice::FileModificationTime));
    file.close();
    FreshnessRecord record(Folder());
    record.Stored(name, bytes, QByteArray(), std::nullopt, {}, fetched.toSecsSinceEpoch());
    record.Confirmed(name, fetched.addDays(1).toSecsSinceEpoch());
    record.Save();
    const QString whole = ListingStamp(Folder(), name, m_clock.Now(), 2).text;
    ASSERT_TRUE(whole.contains(QStringLiteral("確認")) && whole.contains(QStringLiteral("以上前")))
        << whole.toStdString();
    StorePast("place", 8);
    StorePast("windowstate", 0);
    frmKelbrin& window = OpenAndShow();
    SettlePanes();
    auto* box = Control<QLineEdit>("Text1");
    for (const int width : {window.width(), window.minimumWidth()}) {
        SCOPED_TRACE(width);
        window.resize(width, window.height());
        QCoreApplication::processEvents();
        const auto* stamp = box->findChild<QLabel*>(QStringLiteral("FetchStamp"));
        ASSERT_NE(stamp, nullptr);
        ASSERT_TRUE(stamp->isVisible());
        EXPECT_EQ(QString(stamp->text()).remove(u'\n'), whole) << stamp->text().toStdString();
        EXPECT_TRUE(stamp->testAttribute(Qt::WA_TransparentForMouseEvents)) << "not elided";
        const QStringList lines = stamp->text().split(u'\n');
        EXPECT_LE(lines.size(), 2);
        for (const QString& line : lines) {
            EXPECT_LE(stamp->fontMetrics().horizontalAdvance(line), stamp->contentsRect().width())
                << line.toStdString();
        }
        EXPECT_LE(stamp->fontMetrics().lineSpacing() * lines.size(), stamp->height());
        EXPECT_TRUE(box->rect().contains(stamp->geometry()));
        std::vector<std::string> faults;
        CheckControl(faults, stamp);
        ExpectNoFaults(faults);
        EXPECT_GE(stamp->x(), box->width() / 3 - 4);
    }
}

// The region list shows whole rows only, wherever it is scrolled to, above the day buttons: two
// of them in the program's style, the second row (神奈川 under 東京) never cut; and still only
// whole ones in a desktop style whose rows are taller than the design height holds two of.
struct RowsCase {
    const char* name;
    const char* styleSheet;
    int fewestRows;
    int mostRows;
};

void PrintTo(const RowsCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptionFitRows : public CaptionFit, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(CaptionFitRows, RegionListRowsShowWhole) {
    const RowsCase& c = GetParam();
    qApp->setStyleSheet(QString::fromLatin1(c.styleSheet));
    const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    StorePast("place", 8);
    StorePast("windowstate", 0);
    OpenAndShow();
    auto* regions = Control<QListWidget>("List2");
    const QRect viewport = regions->viewport()->rect();
    EXPECT_LE(regions->geometry().bottom(), Button("Command5", 0)->y() - 1);
    for (int row = 0; row < regions->count(); ++row) {
        regions->scrollToItem(regions->item(row));
        QCoreApplication::processEvents();
        int whole = 0;
        for (int shown = 0; shown < regions->count(); ++shown) {
            const QRect place = regions->visualItemRect(regions->item(shown));
            if (!place.intersects(viewport)) {
                continue;
            }
            EXPECT_TRUE(viewport.contains(place))
                << regions->item(shown)->text().toStdString() << " cut at " << place.y() << "+"
                << place.height() << " in " << viewport.height() << ", scrolled to " << row;
            ++whole;
        }
        EXPECT_GE(whole, c.fewestRows) << "scrolled to " << row;
        EXPECT_LE(whole, c.mostRows) << "scrolled to " << row;
    }
    regions->setCurrentRow(7); // 東京, then 神奈川 below it
    QCoreApplication::processEvents();
    EXPECT_TRUE(viewport.contains(regions->visualItemRect(regions->item(8))) ||
                !viewport.intersects(regions->visualItemRect(regions->item(8))));
}

INSTANTIATE_TEST_SUITE_P(Styles, CaptionFitRows,
                         ::testing::Values(RowsCase{"ProgramStyle", "", 2, 2},
                                           RowsCase{"PaddedRows",
                                                    "QListView::item { padding: 4px 0px; }", 1, 2}),
                         RowName());

// A window started in the normal state, before any resize: the lower pane stands where the resize
// rule puts it for the window's outer size, frame included (as after a first resize), not short
// of it by the frame the window manager put around the window after it was sized.
TEST_F(CaptionFit, ANormalStartLeavesNoGapUnderThePane) {
    PutListing(0, 8, m_clock.Today());
    StorePast("place", 8);
    StorePast("windowstate", 0);
    frmKelbrin& window = OpenAndShow();
    SettlePanes();
    ASSERT_FALSE(window.isMaximized());
    const int outer = PixelsToTwipsY(window.frameGeometry().height());
    const int bottom =
        std::min(TwipsToPixelsY(2400) + TwipsToPixelsY(outer - 2900), window.height());
    EXPECT_EQ(LowerPane()->geometry().bottom() + 1, bottom)
        << "frame " << window.frameGeometry().height() - window.height();
    EXPECT_EQ(LowerPane()->y(), TwipsRect(120, 2400, 0, 0).y());
    const QRect before = LowerPane()->geometry();
    window.resize(window.size() + QSize(0, 1));
    window.resize(window.size() - QSize(0, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(LowerPane()->geometry(), before) << "the first resize moves nothing";
}

// Every widget the program shows draws in its own font, whatever the desktop's sans-serif is:
// the window's and the dialogs' controls and what lies inside them (list rows, the address box's
// stamp), and the tooltips.
TEST_F(CaptionFit, EveryWidgetDrawsInTheProgramsFont) {
    PutListing(0, 8, m_clock.Today());
    StorePast("place", 8);
    StorePast("windowstate", 0);
    frmKelbrin& window = OpenAndShow();
    frmSet settings(m_ini, m_prompter, m_archiver, m_clock);
    frmSelect regions(m_ini);
    frmKillHtmlFile deletion(ProgramContext{Folder(), &m_clock}, m_prompter);
    const QString program = QString::fromLatin1(kProgramFont);
    for (QWidget* form : std::initializer_list<QWidget*>{&window, &settings, &regions, &deletion}) {
        QList<QWidget*> widgets = form->findChildren<QWidget*>();
        widgets.prepend(form);
        for (const QWidget* widget : widgets) {
            EXPECT_EQ(QFontInfo(widget->font()).family(), program)
                << form->objectName().toStdString() << " " << widget->metaObject()->className()
                << " " << widget->objectName().toStdString();
        }
    }
    EXPECT_EQ(QFontInfo(QToolTip::font()).family(), program);
}

} // namespace
