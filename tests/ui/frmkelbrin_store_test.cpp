// The store buttons of the main window: export (Command7) and import (Command8) on the real
// window, with a temporary medium and scripted folder choices.
#include "ui/window_fixture.h"

#include <QFileInfo>
#include <set>

namespace {

constexpr RegionNumber kTokyo = 8;
const QDate kToday(2003, 11, 13);

class KelbrinStore : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(m_medium.isValid());
        StorePast("place", kTokyo);
        StorePast("windowstate", 0);
    }

    QString Medium() const { return m_medium.path(); }

    std::set<QString> DisabledLockControls() {
        std::set<QString> disabled;
        for (const QString& name : LockedControlNames()) {
            if (!Control(name)->isEnabled()) {
                disabled.insert(name);
            }
        }
        return disabled;
    }
    // Day buttons without a listing file stay disabled after an unlock; nothing else does.
    std::set<QString> DisabledAtRest(const std::set<int>& daysWithListing) {
        std::set<QString> disabled;
        for (int i = 0; i < kDayButtonCount; ++i) {
            if (!daysWithListing.contains(i)) {
                disabled.insert(ControlName("Command5", i));
            }
        }
        return disabled;
    }
    void ExpectAtNow(frmKelbrin& window, int hour) {
        SettlePanes();
        const QString file = ListingFileName(0, kTokyo, kToday);
        EXPECT_EQ(window.State().ViewDate, kToday);
        EXPECT_EQ(window.State().HourIndex, hour);
        EXPECT_EQ(window.State().CurrentFile, file);
        EXPECT_TRUE(AddressBox().endsWith(ListingAddressEnd(file, hour)))
            << AddressBox().toStdString();
    }

    QTemporaryDir m_medium;
};

TEST_F(KelbrinStore, AfterACancelTheWindowIsUnlockedAndBackAtNow) {
    PutListing(0, kTokyo, kToday);
    for (const char* button : {"Command7", "Command8"}) {
        for (const int check6 : {0, 1}) {
            StorePast("check6", check6);
            frmKelbrin& window = OpenAndShow();
            Button("Command6", 17)->click(); // away from now
            Button("Command5", 1)->click();
            m_clock.Set(At(2003, 11, 13, 12));

            Button(button)->click(); // the folder dialog has no answer: cancelled

            EXPECT_TRUE(m_prompter.Shown().isEmpty()) << button;
            EXPECT_EQ(DisabledLockControls(), DisabledAtRest({1})) << button;
            EXPECT_FALSE(Control("Label3")->isVisible());
            ExpectAtNow(window, 12);
            m_window.reset();
            m_clock.Set(At(2003, 11, 13, 10));
        }
    }
    EXPECT_EQ(m_folders.Requests().size(), 4);
}

// A plain export and import through the buttons: locked while they run, progress in Label3, the
// imported days shown before the message, the folders remembered across a restart.
TEST_F(KelbrinStore, PlainExportThenImportThroughTheButtons) {
    PutListing(0, kTokyo, kToday);
    PutListing(0, kTokyo, kToday.addDays(2));
    PutFile(QStringLiteral("notes.txt"));
    ASSERT_TRUE(QFile::copy(HtmlPath(QStringLiteral("notes.txt")),
                            Folder() + QStringLiteral("/image/a.gif")));
    frmKelbrin& window = OpenAndShow();

    QStringList progressAtMessage;
    std::set<QString> disabledAtMessage;
    m_prompter.WhenShown([&](const QString&) {
        progressAtMessage.append(Control<QLabel>("Label3")->isVisible()
                                     ? Control<QLabel>("Label3")->text()
                                     : QStringLiteral("(hidden)"));
        disabledAtMessage = DisabledLockControls();
    });
    m_folders.setNextDirectory(Medium());
    Button("Command7")->click();

    ASSERT_EQ(m_prompter.Shown(), QStringList{QStringLiteral("「") + Medium() +
                                              QStringLiteral("」\r\nに書き出しました")});
    EXPECT_EQ(progressAtMessage, QStringList{QStringLiteral("4 / 4")});
    EXPECT_EQ(disabledAtMessage.size(), LockedControlNames().size()) << "all locked";
    EXPECT_EQ(window.State().savedir, Medium());
    EXPECT_EQ(DisabledLockControls(), DisabledAtRest({1, 3}));

    // The store loses a listing; the import brings it back.
    ASSERT_TRUE(QFile::remove(HtmlPath(ListingFileName(0, kTokyo, kToday.addDays(2)))));
    m_window->close();
    m_window.reset();
    EXPECT_EQ(Past("savedir"), Medium()) << "written at shut-down";
    frmKelbrin& again = OpenAndShow();
    EXPECT_FALSE(Button("Command5", 3)->isEnabled());

    progressAtMessage.clear();
    bool dayShownAtMessage = false;
    m_prompter.ClearShown();
    m_prompter.WhenShown([&](const QString&) {
        progressAtMessage.append(Control<QLabel>("Label3")->text());
        dayShownAtMessage = Button("Command5", 3)->isEnabled();
        disabledAtMessage = DisabledLockControls();
    });
    const QString kelbrin = Medium() + QStringLiteral("/Kelbrin");
    m_folders.setNextDirectory(kelbrin);
    Button("Command8")->click();

    ASSERT_EQ(m_prompter.Shown(), QStringList{QStringLiteral("「") + kelbrin +
                                              QStringLiteral("」\r\nから読み込みました")});
    EXPECT_EQ(progressAtMessage, QStringList{QStringLiteral("4 / 4")});
    EXPECT_TRUE(dayShownAtMessage) << "the imported day shows before the message";
    EXPECT_TRUE(disabledAtMessage.contains(QStringLiteral("Command8")));
    EXPECT_EQ(m_folders.Requests().last().initialFolder, QString()) << "loaddir starts empty";
    EXPECT_TRUE(QFileInfo::exists(HtmlPath(ListingFileName(0, kTokyo, kToday.addDays(2)))));
    EXPECT_EQ(DisabledLockControls(), DisabledAtRest({1, 3}));
    ExpectAtNow(again, 10);
    m_window->close();
    EXPECT_EQ(Past("loaddir"), kelbrin);
}

} // namespace
