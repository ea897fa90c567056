/*
 * Drives the settings dialog with simulated mouse and key events and compares its controls, its
 * messages and the settings file with what is expected. A typical test fills the file, constructs
 * the dialog, which loads it, acts on the controls, and then reads the file back or opens a second
 * dialog on it. The fixture holds the shared state: a temporary folder, the settings file in it, a
 * prompter that records messages, an archiver switch and a fixed clock. On a first start, or after
 * a new listing address is typed, 終了 asks a server in the background, so those tests wait in the
 * event loop; other saves are finished when the click returns. The parameterised suites derive
 * from the same fixture and take one table row per test.
 */
#include "core/modinifile.h"
#include "platform/gui/message_boxes.h"
#include "sample_service.h"
#include "support/fixed_archiver_availability.h"
#include "support/fixed_clock.h"
#include "support/loopback_listener.h"
#include "support/loopback_server.h"
#include "support/scripted_prompter.h"
#include "support/test_helpers.h"
#include "ui/frmset.h"
#include "ui/twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

// Shared by the dialog's clock and the sample services, so that the day the dialog asks for is a
// day known to the test.
const QDate kToday(2026, 12, 20);
// A check against loopback answers at once; this is only how long a broken one is waited for.
constexpr int kCheckWaitMs = 20'000;
// The recording prompter keeps the message as it was given, so this must match the dialog's
// wording to the letter.
const QString kArchiverMessage = QStringLiteral("UNLHA32.DLLをインストールしてください。");

using Stored = std::vector<std::pair<const char*, const char*>>; // "Past" key, value

// Each test gets a fresh fixture and so an empty folder. Until a test stores something there is no
// settings file, and the dialog takes that for a first start.
class SettingsDialog : public ::testing::Test {
protected:
    // Without a folder every later read and write would fail for a reason that has nothing to do
    // with the dialog, so the test ends here.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // Must run before the dialog is constructed, which is when the file is loaded. Storing even
    // one key also creates the file, and so turns a first start into an ordinary opening.
    void Store(const Stored& values) const {
        for (const auto& [key, value] : values) {
            m_ini.WriteIniText(QStringLiteral("Past"), QString::fromLatin1(key),
                               QString::fromLatin1(value));
        }
    }
    // Values are twips given as text, so that a test can also store numbers which the dialog
    // itself would not write.
    void StorePosition(const QString& left, const QString& top) const {
        m_ini.WriteIniText(QStringLiteral("Set"), QStringLiteral("left"), left);
        m_ini.WriteIniText(QStringLiteral("Set"), QStringLiteral("top"), top);
    }
    // Comparing the whole file shows a write to any key, including those a test does not read by
    // name.
    QByteArray FileBytes() const { return ReadAll(m_ini.IniFilePath()); }
    // The default tells an absent key from one stored empty: the first reads "(missing)", the
    // second "".
    QString Past(const char* key) const {
        return m_ini.ReadIniText(QStringLiteral("Past"), QString::fromLatin1(key),
                                 QStringLiteral("(missing)"));
    }
    QString Set(const char* key) const {
        return m_ini.ReadIniText(QStringLiteral("Set"), QString::fromLatin1(key),
                                 QStringLiteral("(missing)"));
    }

    // A wrong name is recorded as a failure, but the null pointer is still returned and callers
    // use it directly, so names must match the dialog's object names exactly.
    static QCheckBox* Box(frmSet& dialog, const char* name) {
        auto* box = dialog.findChild<QCheckBox*>(QString::fromLatin1(name));
        EXPECT_NE(box, nullptr) << name;
        return box;
    }
    // Sends a press and a release to the middle of the control instead of calling click(), so a
    // control reacts as it would to the mouse.
    static void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }
    static QLineEdit* Address(frmSet& dialog) {
        return dialog.findChild<QLineEdit*>(QStringLiteral("Text1"));
    }
    // Reads the "Url" section, where both services' addresses are kept: "listing" and "weather".
    QString Url(const char* key) const {
        return m_ini.ReadIniText(QStringLiteral("Url"), QString::fromLatin1(key),
                                 QStringLiteral("(missing)"));
    }
    // Children of a window not yet shown report isVisible() as false, so tests of visibility go
    // through here first. An ASSERT in a helper leaves only the helper; the calling test runs on.
    static void Show(frmSet& dialog) {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    static QPushButton* Command1(frmSet& dialog) {
        return dialog.findChild<QPushButton*>(QStringLiteral("Command1"));
    }
    // Label7 holds what the address check has to say. It stays empty when an address is refused
    // for its form, because that message goes to the prompter.
    static QString Answer(frmSet& dialog) {
        return dialog.findChild<QLabel*>(QStringLiteral("Label7"))->text();
    }
    // Until the address's check has answered: the dialog closed, or 終了 usable again.
    static bool Settled(frmSet& dialog) {
        // qWaitFor runs the event loop while it waits, which the check needs to deliver its
        // answer. If no check was started, 終了 is still enabled and this returns true at once.
        return QTest::qWaitFor([&] { return !dialog.isVisible() || Command1(dialog)->isEnabled(); },
                               kCheckWaitMs);
    }
    // 終了 as a person presses it until the dialog takes it: a second time when the address's
    // answer was shown (whatever answers there, the address is then kept as typed).
    static void LeaveThroughCommand1(frmSet& dialog) {
        // Three outcomes are possible: the dialog closes; it stays with an answer in Label7 and
        // takes a second click; or it stays with Label7 empty because the address was malformed.
        // In the last case there is no second click, which would add a second message to the
        // prompter.
        Click(Command1(dialog));
        ASSERT_TRUE(Settled(dialog));
        if (dialog.isVisible() && !Answer(dialog).isEmpty()) {
            Click(Command1(dialog));
        }
    }
    // A listing service on loopback whose today is the test clock's.
    sample::ListingService& Service() {
        // Started on first use, so tests that need no service do not start one. Later calls return
        // the same instance, which keeps its address and request count stable through a test.
        if (!m_service) {
            m_service =
                std::make_unique<sample::ListingService>(sample::ServiceOptions{.today = kToday});
            // EXPECT and not ASSERT, because ASSERT can be used only in functions that return
            // void.
            EXPECT_TRUE(m_service->Start());
        }
        return *m_service;
    }

    // Declared first because m_ini is built from its path. Members are destroyed in reverse order,
    // so the folder is also removed last.
    QTemporaryDir m_folder;
    modIniFile m_ini{m_folder.path()};
    // Takes the place of real message boxes: it keeps the texts for the test to read, so no box
    // blocks the run.
    ScriptedPrompter m_prompter;
    FixedArchiverAvailability m_archiver;
    // 10:00 in Japan is 01:00 UTC, so the date is the 20th in both and does not hang on the zone
    // of the machine.
    FixedClock m_clock{QDateTime(kToday, QTime(10, 0), JapanTimeZone())};
    std::unique_ptr<sample::ListingService> m_service;
};

TEST_F(SettingsDialog, FirstOpeningWithoutSettingsFile) {
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
    Show(dialog);

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("設定"));
    // Never placed: 4000, 2200 twips from the screen's top left.
    EXPECT_EQ(dialog.pos(), QGuiApplication::primaryScreen()->geometry().topLeft() +
                                QPoint(TwipsToPixelsX(4000), TwipsToPixelsY(2200)));
    // Taller by the note on the address, which comes first.
    EXPECT_EQ(dialog.size(), QSize(TwipsToPixelsX(4200), TwipsToPixelsY(6855)));
    // With nothing stored the field is not left empty but shows the default address.
    EXPECT_EQ(Address(dialog)->text(), QStringLiteral("http://127.0.0.1:8470/"));
    EXPECT_TRUE(Box(dialog, "Check1")->isChecked());
    EXPECT_TRUE(Box(dialog, "Check3")->isChecked());
    EXPECT_TRUE(Box(dialog, "Check5")->isEnabled());
    EXPECT_FALSE(Box(dialog, "Check5")->isChecked());
    EXPECT_FALSE(Box(dialog, "Check6")->isChecked());
    // Hidden by the dialog itself: the dialog is on screen by now, so false cannot come from an
    // unshown parent.
    EXPECT_FALSE(Box(dialog, "Check2")->isVisible());
    EXPECT_FALSE(Box(dialog, "Check4")->isVisible());
    // The counter must be back at zero once the constructor is done, since loading is over by
    // then.
    EXPECT_EQ(dialog.LoadingSettings, 0);
    EXPECT_TRUE(m_prompter.Shown().isEmpty());
    EXPECT_FALSE(QFile::exists(m_ini.IniFilePath())) << "opening alone must not write";
}

// On a first start (no settings file) the address comes first, a note under it on what it is and
// how to try the program with the sample service; every control keeps its order below, inside
// the dialog, none over another.
TEST_F(SettingsDialog, OnAFirstStartTheAddressComesFirst) {
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
    Show(dialog);
    const auto* label1 = dialog.findChild<QLabel*>(QStringLiteral("Label1"));
    const auto* note = dialog.findChild<QLabel*>(QStringLiteral("Label5"));
    ASSERT_NE(note, nullptr);
    // At 96 DPI a pixel is 15 twips, so 120 twips puts the label 8 pixels from the left and from
    // the top.
    EXPECT_EQ(label1->geometry().topLeft(), TwipsRect(120, 120, 1, 1).topLeft());
    EXPECT_LT(Address(dialog)->y(), note->y());
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("dravolin-sample-service")));
    EXPECT_TRUE(
        note->text().startsWith(QStringLiteral("番組表を取り込むサービスのアドレスです。")));
    // The person can type the address straight away, without clicking into the field.
    EXPECT_EQ(dialog.focusWidget(), Address(dialog));
    std::vector<const QWidget*> shown;
    // Direct children only: their geometry is in the dialog's coordinates, the same as
    // dialog.rect(). Widgets nested deeper would be measured from their own parent.
    for (const QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hidden controls are left out, since they may lie under others or outside the dialog
        // without anyone seeing it.
        if (control->isVisible()) {
            EXPECT_TRUE(dialog.rect().contains(control->geometry()))
                << control->objectName().toStdString();
            shown.push_back(control);
        }
    }
    for (const QWidget* one : shown) {
        // Each pair is compared in both directions, which costs nothing here; only the comparison
        // of a control with itself has to be skipped, as it would always overlap.
        for (const QWidget* other : shown) {
            EXPECT_TRUE(one == other || !one->geometry().intersects(other->geometry()))
                << one->objectName().toStdString() << " over " << other->objectName().toStdString();
        }
        if (one != label1 && one != Address(dialog) && one != note) {
            EXPECT_GT(one->y(), note->geometry().bottom()) << one->objectName().toStdString();
        }
    }
    // Every line of the note shows whole.
    const QFontMetrics metrics = note->fontMetrics();
    // The text is split at its own line breaks and each line is measured alone, because the widest
    // line decides whether the note is cut at the side.
    const QStringList lines = note->text().split(u'\n');
    for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), note->contentsRect().width())
            << line.toStdString();
    }
    // The lines together must fit the height too: four lines of 16 pixels, for instance, need a
    // contents height of at least 64.
    EXPECT_LE(metrics.height() * lines.size(), note->contentsRect().height());

    // Once there are settings, the address is back at its place and the note gone.
    Address(dialog)->setText(Service().BaseUrl());
    Click(Command1(dialog));
    // A first start has its address asked even if it is left alone, so the dialog closes only
    // after the service has answered.
    ASSERT_TRUE(Settled(dialog));
    // The second dialog is an ordinary opening only if this one saved, so there is no point in
    // going on without it.
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    frmSet later(m_ini, m_prompter, m_archiver, m_clock);
    Show(later);
    EXPECT_EQ(later.findChild<QLabel*>(QStringLiteral("Label1"))->geometry().topLeft(),
              TwipsRect(120, 1860, 1, 1).topLeft());
    EXPECT_FALSE(later.findChild<QLabel*>(QStringLiteral("Label5"))->isVisible());
}

TEST_F(SettingsDialog, ControlsSitAtTheirDesignPlaces) {
    // Not a first start, where the address comes first.
    Store({{"check1", "1"}});
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
    // Places are in twips and are turned into pixels by the same helper for every row. Position
    // and height must match exactly, while width is only a lower bound.
    const struct {
        const char* name;
        QRect place;
    } places[] = {
        {"Check1", TwipsRect(120, 120, 3135, 255)},    {"Check5", TwipsRect(360, 480, 3495, 255)},
        {"Check3", TwipsRect(120, 960, 2295, 255)},    {"Check6", TwipsRect(120, 1440, 2415, 255)},
        {"Command1", TwipsRect(2880, 1320, 975, 375)}, {"Check2", TwipsRect(120, 2280, 3255, 255)},
        {"Check4", TwipsRect(120, 2640, 1815, 255)},
    };
    for (const auto& row : places) {
        // Looked up as plain QWidget, so that check boxes and the button can share one table.
        const auto* control = dialog.findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(control, nullptr) << row.name;
        // Place and height as designed; a caption too wide for its box may widen it, but never
        // past the dialog's edge.
        EXPECT_EQ(control->geometry().topLeft(), row.place.topLeft()) << row.name;
        EXPECT_EQ(control->height(), row.place.height()) << row.name;
        EXPECT_GE(control->width(), row.place.width()) << row.name;
        if (control->width() > row.place.width()) {
            // right() is x plus width minus one, the last column the control covers.
            EXPECT_LE(control->geometry().right(), dialog.width()) << row.name;
            // A widened control may take no more than its caption asks for.
            EXPECT_LE(control->width(), control->sizeHint().width()) << row.name;
        }
    }
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("Command1"))->text(),
              QStringLiteral("終了"));
}

// One settings file and the state the dialog must open in. Keys left out of stored test the
// defaults: Check1 and Check3 ticked, Check5 and Check6 clear.
struct LoadCase {
    const char* name;
    Stored stored;
    bool archiverAvailable;
    // Expected after loading. check5Enabled follows check1 in every row, because Check5 can be
    // used only while Check1 is ticked.
    bool check1, check3, check5, check5Enabled, check6;
};

// GoogleTest finds this through the type's namespace and prints the row's name in a failure
// instead of its raw bytes.
void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsDialogLoad : public SettingsDialog, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsDialogLoad, ChecksFollowTheFile) {
    const LoadCase& c = GetParam();
    Store(c.stored);
    // Set before the dialog exists, so that loading would meet an absent archiver if it looked for
    // one.
    m_archiver.Set(c.archiverAvailable);

    // Not shown: the ticked and enabled states read below do not depend on visibility.
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);

    EXPECT_EQ(Box(dialog, "Check1")->isChecked(), c.check1);
    EXPECT_EQ(Box(dialog, "Check3")->isChecked(), c.check3);
    EXPECT_EQ(Box(dialog, "Check5")->isChecked(), c.check5);
    EXPECT_EQ(Box(dialog, "Check5")->isEnabled(), c.check5Enabled);
    EXPECT_EQ(Box(dialog, "Check6")->isChecked(), c.check6);
    EXPECT_TRUE(m_prompter.Shown().isEmpty()) << "loading never runs the archiver test";
}

// The values after stored are, in order, the archiver, check1, check3, check5, check5Enabled and
// check6. In the first row check3 is not stored and so is expected ticked, and check5 is both
// clear and disabled because check1 is "0". Names from RowName() become part of the test names, so
// they must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Stored, SettingsDialogLoad,
    ::testing::Values(LoadCase{"Check1ClearKeepsCheck5Disabled",
                               {{"check1", "0"}, {"check5", "0"}},
                               true,
                               false,
                               true,
                               false,
                               false,
                               false},
                      LoadCase{"PurgeTickedWithCheck1",
                               {{"check1", "1"}, {"check5", "1"}, {"check3", "0"}},
                               true,
                               true,
                               false,
                               true,
                               true,
                               false},
                      LoadCase{"CompressionStaysTickedWithoutArchiver",
                               {{"check6", "1"}},
                               false,
                               true,
                               true,
                               false,
                               true,
                               true},
                      // Nothing acts on these values: shown clear, and with Check1 clear
                      // Check5 stays disabled.
                      LoadCase{
                          "ValuesOtherThanOneShowClear",
                          {{"check1", "7"}, {"check3", "-1"}, {"check5", "2"}, {"check6", "3"}},
                          true,
                          false,
                          false,
                          false,
                          false,
                          false}),
    RowName());

// Ticking Check1 again gives Check5 back as usable but clear: the tick it had before is not
// remembered.
TEST_F(SettingsDialog, UntickingCheck1ClearsAndDisablesCheck5) {
    Store({{"check1", "1"}, {"check5", "1"}});
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
    Show(dialog);
    QCheckBox* check1 = Box(dialog, "Check1");
    QCheckBox* check5 = Box(dialog, "Check5");
    // Makes sure there is a tick to lose; otherwise the checks after the click would prove
    // nothing.
    ASSERT_TRUE(check5->isChecked());

    Click(check1);
    EXPECT_FALSE(check1->isChecked());
    EXPECT_FALSE(check5->isChecked());
    EXPECT_FALSE(check5->isEnabled());

    Click(check5); // a disabled box takes no click
    EXPECT_FALSE(check5->isChecked());

    Click(check1);
    EXPECT_TRUE(check1->isChecked());
    EXPECT_TRUE(check5->isEnabled());
    EXPECT_FALSE(check5->isChecked());
}

// Covers both starting states with and without the archiver. With it a click simply toggles the
// box. Without it the box ends clear with one message, even when the click was meant to clear it.
struct ArchiverCase {
    const char* name;
    bool archiverAvailable;
    bool storedTicked;
    // How many messages the single click brings up. Loading a stored tick must add none to it.
    int messages;
    bool tickedAfterClick;
};

void PrintTo(const ArchiverCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsDialogArchiver : public SettingsDialog,
                               public ::testing::WithParamInterface<ArchiverCase> {};

TEST_P(SettingsDialogArchiver, ClickOnCheck6) {
    const ArchiverCase& c = GetParam();
    // With storedTicked false no file is created, which the last check of this test relies on.
    if (c.storedTicked) {
        Store({{"check6", "1"}});
    }
    // Taken before the dialog opens, so that a write during opening would show up as well as one
    // on the click.
    const QByteArray before = FileBytes();
    m_archiver.Set(c.archiverAvailable);
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
    Show(dialog);

    Click(Box(dialog, "Check6"));

    EXPECT_EQ(m_prompter.Shown().size(), c.messages);
    // front() may not be called on an empty list, so the text is looked at only in rows that
    // expect a message.
    if (c.messages > 0) {
        EXPECT_EQ(m_prompter.Shown().front(), kArchiverMessage);
    }
    EXPECT_EQ(Box(dialog, "Check6")->isChecked(), c.tickedAfterClick);
    EXPECT_EQ(FileBytes(), before) << "nothing is written before 終了";
    // The file exists only if this test created it.
    EXPECT_EQ(QFile::exists(m_ini.IniFilePath()), c.storedTicked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsDialogArchiver,
    ::testing::Values(ArchiverCase{"TickWithoutArchiver", false, false, 1, false},
                      ArchiverCase{"TickWithArchiver", true, false, 0, true},
                      ArchiverCase{"ClearWithoutArchiver", false, true, 1, false},
                      ArchiverCase{"ClearWithArchiver", true, true, 0, false}),
    RowName());

// The ways of leaving that must discard changes. All three have to end as Rejected with the dialog
// hidden.
enum class Leave { CloseBox, Escape, Reject };

class SettingsDialogDiscard : public SettingsDialog, public ::testing::WithParamInterface<Leave> {};

TEST_P(SettingsDialogDiscard, LeavingOtherThanThroughCommand1KeepsTheFile) {
    // Every visible check is stored explicitly, so the comparison at the end does not rest on
    // defaults.
    Store({{"check1", "1"}, {"check3", "1"}, {"check5", "1"}, {"check6", "0"}});
    // These are whole pixels at 96 DPI, 1500 / 15 = 100 and 900 / 15 = 60, so no rounding enters
    // the comparison of positions.
    StorePosition(QStringLiteral("1500"), QStringLiteral("900"));
    const QByteArray before = FileBytes();
    {
        frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
        Show(dialog);
        // Clears Check1 and with it Check5, so one click puts two stored ticks at stake.
        Click(Box(dialog, "Check1"));
        Click(Box(dialog, "Check3"));
        Click(Box(dialog, "Check6"));
        // The position is part of what 終了 saves, so it must be changed here too for the test to
        // show that it is dropped.
        dialog.move(dialog.pos() + QPoint(40, 30));
        switch (GetParam()) {
        case Leave::CloseBox:
            dialog.close();
            break;
        case Leave::Escape:
            QTest::keyClick(&dialog, Qt::Key_Escape);
            break;
        case Leave::Reject:
            dialog.reject();
            break;
        }
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
    }
    // Read after the inner scope has ended, so a write on destruction of the dialog would be
    // noticed too.
    EXPECT_EQ(FileBytes(), before);

    // A new dialog on the same file must show the stored state and place, not those left in the
    // one just closed.
    frmSet next(m_ini, m_prompter, m_archiver, m_clock);
    EXPECT_EQ(next.pos(), QPoint(TwipsToPixelsX(1500), TwipsToPixelsY(900)));
    EXPECT_TRUE(Box(next, "Check1")->isChecked());
    EXPECT_TRUE(Box(next, "Check3")->isChecked());
    EXPECT_TRUE(Box(next, "Check5")->isChecked());
    EXPECT_FALSE(Box(next, "Check6")->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Ways, SettingsDialogDiscard,
                         ::testing::Values(Leave::CloseBox, Leave::Escape, Leave::Reject));

// Check2 and Check4 are hidden, yet their stored values must survive a save. The rows give them
// opposite values, so swapping the two keys would be caught.
struct HiddenCase {
    const char* check2;
    const char* check4;
};

void PrintTo(const HiddenCase& c, std::ostream* out) {
    *out << "check2=" << c.check2 << " check4=" << c.check4;
}

class SettingsDialogSave : public SettingsDialog,
                           public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(SettingsDialogSave, Command1WritesPositionAndChecksThenCloses) {
    const HiddenCase& c = GetParam();
    // The remaining keys are absent, so the dialog opens with Check1 and Check3 ticked and Check5
    // and Check6 clear; the clicks below start from there. Having a file also keeps 終了 from asking
    // the address.
    Store({{"check2", c.check2}, {"check4", c.check4}});
    QPoint movedTo;
    {
        frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
        Show(dialog);
        dialog.move(TwipsToPixelsX(1200), TwipsToPixelsY(600));
        // Read back instead of assuming the place asked for, because the window system may put the
        // window elsewhere.
        movedTo = dialog.pos();
        Click(Box(dialog, "Check3")); // clear
        Click(Box(dialog, "Check5")); // tick
        Click(dialog.findChild<QPushButton*>(QStringLiteral("Command1")));
        // No wait is needed: with the address unchanged and a file present, the dialog closes
        // within the click.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
    }
    // Positions are saved in twips: at 96 DPI a left of 80 pixels is stored as 80 * 15 = 1200.
    EXPECT_EQ(Set("left"), QString::number(PixelsToTwipsX(movedTo.x())));
    EXPECT_EQ(Set("top"), QString::number(PixelsToTwipsY(movedTo.y())));
    EXPECT_EQ(Past("check1"), QStringLiteral("1"));
    EXPECT_EQ(Past("check2"), QString::fromLatin1(c.check2));
    EXPECT_EQ(Past("check3"), QStringLiteral("0"));
    EXPECT_EQ(Past("check4"), QString::fromLatin1(c.check4));
    EXPECT_EQ(Past("check5"), QStringLiteral("1"));
    EXPECT_EQ(Past("check6"), QStringLiteral("0"));

    frmSet next(m_ini, m_prompter, m_archiver, m_clock);
    // The way from pixels to twips and back must lose nothing, or the dialog would creep a little
    // with every save.
    EXPECT_EQ(next.pos(), movedTo);
    EXPECT_FALSE(Box(next, "Check3")->isChecked());
    EXPECT_TRUE(Box(next, "Check5")->isChecked());
    // Though hidden, the boxes still carry the stored state, and the next save can write it back.
    EXPECT_EQ(Box(next, "Check2")->isChecked(), QByteArray(c.check2) == "1");
    EXPECT_EQ(Box(next, "Check4")->isChecked(), QByteArray(c.check4) == "1");
}

INSTANTIATE_TEST_SUITE_P(HiddenChecks, SettingsDialogSave,
                         ::testing::Values(HiddenCase{"1", "0"}, HiddenCase{"0", "1"}));

TEST_F(SettingsDialog, EnterIsCommand1WhereverTheFocusIs) {
    Store({{"check3", "1"}});
    // Each pass opens on what the previous one saved, so Check3 goes 1, 0, 1, 0. The number of
    // passes must stay odd: after an even number the file would hold the "1" it began with, and a
    // save that never happened would go unseen.
    for (const char* focused : {"Check1", "Check3", "Check6"}) {
        SCOPED_TRACE(focused);
        frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
        Show(dialog);
        dialog.activateWindow();
        // Focus inside a window takes effect only once the window is active, so this has to come
        // before setFocus().
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        Box(dialog, focused)->setFocus();
        Click(Box(dialog, "Check3"));
        // The key is sent to the named box itself, wherever the click on Check3 has left the
        // focus.
        QTest::keyClick(Box(dialog, focused), Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
    }
    // Three saves, each of a flipped Check3.
    EXPECT_EQ(Past("check3"), QStringLiteral("0"));
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("Command1"))
                    ->toolTip()
                    .contains(QStringLiteral("Enter")));
}

// "@" in a row stands for the loopback listing service's address without its last "/".
struct AddressCase {
    // Gives the stored address, the one shown on opening, the one typed and the one left in the
    // file, so each row follows an address the whole way through.
    const char* name;
    const char* stored; // nullptr: no key
    const char* shown;
    const char* typed; // nullptr: left as shown
    // False means refused for its form before any server is asked: one message, the dialog still
    // open and the file untouched.
    bool accepted;
    const char* written; // "Url"/"listing" afterwards
};

class SettingsDialogAddress : public SettingsDialog,
                              public ::testing::WithParamInterface<AddressCase> {
protected:
    // BaseUrl() ends in "/", which is cut off so that a row can write its own ending: "@/tv/"
    // becomes the service's address followed by "/tv/". Text without "@", such as "(missing)",
    // passes unchanged.
    QString At(const char* text) {
        return QString::fromUtf8(text).replace(u'@', Service().BaseUrl().chopped(1));
    }
};

TEST_P(SettingsDialogAddress, TheListingServiceAddressIsCheckedAndWrittenOnCommand1) {
    const AddressCase& c = GetParam();
    Store({{"check1", "1"}}); // not a first start, whose address is asked whatever it is
    // A null pointer leaves the key out altogether, which is a different case from storing an
    // empty address.
    if (c.stored != nullptr) {
        m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), At(c.stored));
    }
    // Taken after the row's address is stored, so it is the exact state a refusal has to preserve.
    const QByteArray before = FileBytes();
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
    Show(dialog);
    EXPECT_EQ(Address(dialog)->text(), At(c.shown));
    if (c.typed != nullptr) {
        Address(dialog)->setText(At(c.typed));
    }
    // Rows whose address does not answer as a listing service need the second click; this test is
    // about what is written, not about the answer.
    LeaveThroughCommand1(dialog);
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(dialog.isVisible(), !c.accepted);
    if (c.accepted) {
        EXPECT_TRUE(m_prompter.Shown().isEmpty());
    } else {
        // The whole list is compared, so a second message would fail as well as a wrong one.
        EXPECT_EQ(m_prompter.Shown(), QStringList{QString::fromUtf8(kListingBaseMessage)});
        EXPECT_EQ(FileBytes(), before) << "a refused address writes nothing";
    }
    EXPECT_EQ(Url("listing"), At(c.written));
}

// Leaving the default as shown writes no key, while emptying a stored address writes the default
// in its place. A stored address that cannot be used is not shown; the field falls back to the
// default. An accepted address needs http and a "/" at its end.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SettingsDialogAddress,
    ::testing::Values(
        AddressCase{"NewAddress", nullptr, "http://127.0.0.1:8470/", "@/", true, "@/"},
        AddressCase{"BlanksAroundAreDropped", nullptr, "http://127.0.0.1:8470/", "  @/  ", true,
                    "@/"},
        AddressCase{"UnchangedIsNotWritten", nullptr, "http://127.0.0.1:8470/", nullptr, true,
                    "(missing)"},
        AddressCase{"EmptyMeansTheDefault", "@/", "@/", "", true, "http://127.0.0.1:8470/"},
        AddressCase{"NoSlashAtTheEnd", nullptr, "http://127.0.0.1:8470/", "http://tv.example.jp",
                    false, "(missing)"},
        AddressCase{"OtherScheme", nullptr, "http://127.0.0.1:8470/", "ftp://tv.example.jp/", false,
                    "(missing)"},
        AddressCase{"StoredUnusableShowsTheDefault", "file:///etc/", "http://127.0.0.1:8470/",
                    "@/tv/", true, "@/tv/"}),
    RowName());

// The weather service's address beside the listing service's: shown as stored (nothing when it
// is unusable or unset), taken as a scheme and host with one "/" at the end dropped, refused in
// any other form, and written on 終了.
struct WeatherCase {
    const char* name;
    const char* stored; // nullptr: no key
    // Unlike the listing address there is no default to fall back on, so an unset or unusable one
    // shows as an empty field.
    const char* shown;
    const char* typed; // nullptr: left as shown
    bool accepted;
    // "" means the key is there but empty, "(missing)" that it was never written.
    const char* written; // "Url"/"weather" afterwards
};

void PrintTo(const WeatherCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsDialogWeather : public SettingsDialog,
                              public ::testing::WithParamInterface<WeatherCase> {};

TEST_P(SettingsDialogWeather, TheWeatherAddressIsCheckedAndWrittenOnCommand1) {
    const WeatherCase& c = GetParam();
    // Not a first start, so 終了 does not ask the listing address and the outcome is known when the
    // click returns.
    Store({{"check1", "1"}});
    if (c.stored != nullptr) {
        m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("weather"),
                           QString::fromUtf8(c.stored));
    }
    const QByteArray before = FileBytes();
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
    Show(dialog);
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("Text5"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QString::fromUtf8(c.shown));
    if (c.typed != nullptr) {
        field->setText(QString::fromUtf8(c.typed));
    }
    Click(Command1(dialog));
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    if (c.accepted) {
        EXPECT_TRUE(m_prompter.Shown().isEmpty());
    } else {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(m_prompter.Shown(), QStringList{QString::fromUtf8(kWeatherBaseMessage)});
        EXPECT_EQ(FileBytes(), before) << "a refused address writes nothing";
        // After a refusal the focus goes to the field at fault, ready for the address to be
        // corrected.
        EXPECT_EQ(dialog.focusWidget(), field);
    }
    EXPECT_EQ(Url("weather"), QString::fromUtf8(c.written));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SettingsDialogWeather,
    ::testing::Values(
        WeatherCase{"UnsetStaysUnset", nullptr, "", nullptr, true, "(missing)"},
        WeatherCase{"NewAddress", nullptr, "", " https://weather.example:8443/ ", true,
                    "https://weather.example:8443"},
        WeatherCase{"EmptiedIsNone", "http://127.0.0.1:9", "http://127.0.0.1:9", "", true, ""},
        WeatherCase{"StoredUnusableShowsNone", "http://weather.example/cww", "", nullptr, true, ""},
        WeatherCase{"APathIsRefused", nullptr, "", "http://weather.example/cww", false,
                    "(missing)"},
        WeatherCase{"OtherSchemeIsRefused", nullptr, "", "ftp://weather.example", false,
                    "(missing)"}),
    RowName());

TEST_F(SettingsDialog, EnterInTheAddressIsCommand1) {
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
    Show(dialog);
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    Address(dialog)->setFocus();
    // A working service, so that one Enter is enough; any other answer would keep the dialog open.
    Address(dialog)->setText(Service().BaseUrl());
    QTest::keyClick(Address(dialog), Qt::Key_Return);
    ASSERT_TRUE(Settled(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Url("listing"), Service().BaseUrl());
}

// The guide files written after every harvest: shown as stored, written on 終了 as typed (an
// emptied field names no file), and left as they were when the dialog is closed otherwise.
TEST_F(SettingsDialog, GuideFilesAreShownAndWrittenOnCommand1Only) {
    // Creates the file, so this is not a first start and 終了 below closes without asking a server.
    m_ini.WriteIniText(QStringLiteral("Export"), QStringLiteral("ics"),
                       QStringLiteral("/srv/tv.ics"));
    m_ini.WriteIniText(QStringLiteral("Export"), QStringLiteral("watch-ics"),
                       QStringLiteral("watch.ics"));
    // One row per way of leaving a field: Text2 is filled in with blanks around the path, Text3 is
    // left with the same text and Text4 is emptied.
    const struct {
        const char* field;
        const char* key;
        const char* shown;
        const char* typed;
    } fields[] = {
        {"Text2", "xmltv", "", "  /home/tv/guide.xml "},
        {"Text3", "ics", "/srv/tv.ics", "/srv/tv.ics"},
        {"Text4", "watch-ics", "watch.ics", ""},
    };
    const auto stored = [this](const char* key) {
        return m_ini.ReadIniText(QStringLiteral("Export"), QString::fromLatin1(key),
                                 QStringLiteral("(missing)"));
    };
    // The order matters. The first pass types the new values and rejects them; the second then
    // expects the old values to be shown again, which proves that the first wrote nothing. The
    // other way round, the second pass would find the saved values and fail.
    for (const bool throughCommand1 : {false, true}) {
        frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
        Show(dialog);
        for (const auto& f : fields) {
            auto* field = dialog.findChild<QLineEdit*>(QString::fromLatin1(f.field));
            ASSERT_NE(field, nullptr) << f.field;
            EXPECT_EQ(field->text(), QString::fromUtf8(f.shown)) << f.field;
            field->setText(QString::fromUtf8(f.typed));
        }
        if (throughCommand1) {
            Click(dialog.findChild<QPushButton*>(QStringLiteral("Command1")));
        } else {
            dialog.reject();
        }
    }
    // The blanks typed around the path are gone, while the path itself is unchanged.
    EXPECT_EQ(stored("xmltv"), QStringLiteral("/home/tv/guide.xml"));
    EXPECT_EQ(stored("ics"), QStringLiteral("/srv/tv.ics"));
    // An emptied field keeps its key with an empty value; had the key been removed, this would
    // read "(missing)".
    EXPECT_EQ(stored("watch-ics"), QString());
}

TEST_F(SettingsDialog, StoredPositionsTheDialogNeverWrote) {
    // The available area leaves out panels and docks, so a dialog brought back must not end up
    // beneath one.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        // A monitor to the left that still shows part of the dialog: kept as stored.
        StorePosition(QStringLiteral("-60"), QStringLiteral("300"));
        frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
        // At 96 DPI -60 twips is 4 pixels left of the screen's edge; a negative position alone is
        // no reason to move the dialog.
        EXPECT_EQ(dialog.pos(), QPoint(TwipsToPixelsX(-60), TwipsToPixelsY(300)));
    }
    {
        // A top beyond 16 bits takes the default.
        StorePosition(QStringLiteral("300"), QStringLiteral("70000"));
        frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
        // The two axes are judged apart: the left of 300 is kept although the top was replaced by
        // 2200.
        EXPECT_EQ(dialog.pos(), QPoint(TwipsToPixelsX(300), TwipsToPixelsY(2200)));
    }
    {
        // A monitor that is gone: the dialog comes back onto the screen.
        StorePosition(QStringLiteral("900000"), QStringLiteral("-30000"));
        frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
        // At 96 DPI the stored place is 60000 pixels across and 2000 above the screen. The test
        // asks only that the whole dialog is back on the screen, not where on it.
        EXPECT_TRUE(screen.contains(QRect(dialog.pos(), dialog.size())))
            << dialog.pos().x() << "," << dialog.pos().y();
    }
}

// One opening, an optional move and a save. An axis that was not moved must come back with the
// very twips it opened at, not with the twips of its rounded pixel.
struct RoundTripCase {
    const char* name;
    const char* left; // nullptr: nothing stored
    const char* top;
    // {} is no move at all. The rows that do move change one axis only, so that the other shows
    // whether it is kept on its own.
    QPoint nudge; // pixels the person moves the dialog by
    // Null here too stands for the place in pixels converted, as for the top.
    const char* savedLeft;
    const char* savedTop; // nullptr: the pixel place converted
};

void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsDialogPosition : public SettingsDialog,
                               public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(SettingsDialogPosition, AnUnmovedAxisStoresTheTwipsItOpenedAt) {
    const RoundTripCase& c = GetParam();
    Store({{"check1", "1"}}); // not a first start: its 終了 asks the address first
    if (c.left != nullptr) {
        StorePosition(QString::fromLatin1(c.left), QString::fromLatin1(c.top));
    }
    QPoint placed;
    {
        frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
        Show(dialog);
        // Moves relative to where the dialog really opened, so a nudge of zero leaves the position
        // exactly as it was.
        dialog.move(dialog.pos() + c.nudge);
        placed = dialog.pos();
        Click(dialog.findChild<QPushButton*>(QStringLiteral("Command1")));
    }
    // In MovedAcross 4001 twips lies between pixels 266 and 267, which convert to 3990 and 4005,
    // so the moved left is stored as a converted pixel. The top was not moved and keeps 2207,
    // though pixel 147 would give 2205.
    EXPECT_EQ(Set("left"), c.savedLeft != nullptr ? QString::fromLatin1(c.savedLeft)
                                                  : QString::number(PixelsToTwipsX(placed.x())));
    EXPECT_EQ(Set("top"), c.savedTop != nullptr ? QString::fromLatin1(c.savedTop)
                                                : QString::number(PixelsToTwipsY(placed.y())));
}

// 4000 and 2200 twips fall between pixels at 96 DPI; 1500 and 900 do not.
INSTANTIATE_TEST_SUITE_P(
    Places, SettingsDialogPosition,
    ::testing::Values(RoundTripCase{"NeverPlaced", nullptr, nullptr, {}, "4000", "2200"},
                      RoundTripCase{"BetweenPixels", "4001", "2207", {}, "4001", "2207"},
                      RoundTripCase{"OnPixels", "1500", "900", {}, "1500", "900"},
                      RoundTripCase{"MovedAcross", "4001", "2207", {7, 0}, nullptr, "2207"},
                      RoundTripCase{"MovedDown", "4001", "2207", {0, 5}, "4001", nullptr}),
    RowName());

// The real box refusing a malformed address opens over 設定, where the address was typed, not
// over the main window behind it at the screen's corner.
TEST_F(SettingsDialog, TheRefusalOfAnAddressOpensOverTheDialog) {
    // The owner gets the top left quarter of each side and the dialog goes to the bottom right
    // corner, so the place of the box shows clearly which of the two it was opened over.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner; // the main window, owner of the program's boxes
    owner.setGeometry(screen.left(), screen.top(), screen.width() / 4, screen.height() / 4);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // The real prompter, and not the recording one, because the place of an actual box is what is
    // tested.
    QtMessagePrompter boxes(&owner);
    frmSet dialog(m_ini, boxes, m_archiver, m_clock, &owner);
    // Must come before the dialog is shown, as Qt applies a change of modality on the next show.
    dialog.setModal(true); // as the window opens it
    Show(dialog);
    dialog.move(screen.right() - dialog.frameGeometry().width() - 40,
                screen.bottom() - dialog.frameGeometry().height() - 40);
    Address(dialog)->setText(QStringLiteral("ftp://example.invalid/"));

    QRect box;
    QString text;
    // The box runs its own event loop inside the click below, so the test cannot go on until it is
    // closed. A timer still fires in that loop and can look at the box and press OK from within.
    auto* watcher = new QTimer(&dialog);
    QObject::connect(watcher, &QTimer::timeout, watcher, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // On a tick before the box is up, the active modal widget is the dialog or none, and the
        // cast gives null; the timer simply tries again.
        if (shown == nullptr || !shown->isVisible()) {
            return;
        }
        // Geometry and text are copied out before OK is clicked, since the box may be gone by the
        // time the click has returned.
        box = shown->frameGeometry();
        text = shown->text();
        shown->button(QMessageBox::Ok)->click();
        watcher->stop();
    });
    // Started before the click; afterwards would be too late, as the click does not return while
    // the box is open.
    watcher->start(10);
    Click(dialog.findChild<QPushButton*>(QStringLiteral("Command1")));
    // text stays empty if no box was ever seen, so this also proves that there is a place to check
    // below.
    ASSERT_EQ(text, QString::fromUtf8(kListingBaseMessage));
    // The centre is enough: a box wider than the dialog may stick out at the sides and still count
    // as being over it.
    EXPECT_TRUE(dialog.frameGeometry().contains(box.center()))
        << "box at " << box.x() << "," << box.y() << ", dialog at " << dialog.frameGeometry().x()
        << "," << dialog.frameGeometry().y();
    EXPECT_FALSE(owner.frameGeometry().intersects(box));
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays for the address to be mended";
}

// What a listing address answers when 終了 is pressed, asked off the window's thread: a listing
// service is saved and the dialog closes; anything else is said in the dialog, nothing is written,
// and 終了 once more keeps the address without asking again.
enum class Server { Listings, Redesigned, NoListings, ClosedPort };

// said is searched for within the answer, so a row may give only the part of the text that
// matters.
struct CheckCase {
    const char* name;
    Server server;
    bool closesAtOnce;
    const char* said; // in Label7 when it stays
};

void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsDialogCheck : public SettingsDialog,
                            public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SettingsDialogCheck, TheAddressIsAskedOnCommand1) {
    const CheckCase& c = GetParam();
    LoopbackServer other; // answers every path with a short page
    // The same sample service with its pages in another layout: it answers, but the dialog cannot
    // read listings from it.
    sample::ListingService redesigned(
        sample::ServiceOptions{.today = kToday, .fault = sample::Fault::Redesigned});
    ASSERT_TRUE(redesigned.Start());
    QString address;
    switch (c.server) {
    case Server::Listings:
        address = Service().BaseUrl();
        break;
    case Server::Redesigned:
        address = redesigned.BaseUrl();
        break;
    case Server::NoListings:
        address = other.BaseUrl();
        break;
    case Server::ClosedPort: {
        int port = 0;
        // Opening a listener finds a free port, which is returned through port; closing it again
        // leaves an address where a connection is refused.
        const int listener = ListenOnLoopback(port);
        ASSERT_GE(listener, 0);
        ::close(listener);
        address = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        break;
    }
    }
    // Nothing is stored, so this is a first start, and any file found later was written by this
    // dialog.
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
    Show(dialog);
    Address(dialog)->setText(address);
    Click(Command1(dialog));
    // The click has returned before any answer: the check runs beside the dialog's loop.
    EXPECT_TRUE(dialog.isVisible());
    // The button is disabled while the check runs, so a second press cannot start another one;
    // Settled() relies on this too.
    EXPECT_FALSE(Command1(dialog)->isEnabled());
    EXPECT_EQ(Answer(dialog), QStringLiteral("番組表サービスに問い合わせています…"));
    ASSERT_TRUE(Settled(dialog));
    EXPECT_EQ(!dialog.isVisible(), c.closesAtOnce);
    EXPECT_TRUE(m_prompter.Shown().isEmpty()) << "said in the dialog, not in a box";
    // Adds up the requests to all three servers, so one sent to the wrong server would count as
    // well. Where the shared service was not used yet, Service() starts it here and it adds 0.
    const auto requests = [&] {
        return Service().Requests() + redesigned.Requests() +
               static_cast<std::uint64_t>(other.Requests());
    };
    const std::uint64_t asked = requests();
    // One request decides the answer. On the closed port no server is there to count any.
    EXPECT_EQ(asked, c.server == Server::ClosedPort ? 0U : 1U);
    if (c.closesAtOnce) {
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(Url("listing"), address);
        EXPECT_EQ(Past("check1"), QStringLiteral("1"));
        // The page asked is today's, by the clock.
        ASSERT_EQ(Service().RequestLog().size(), 1U);
        EXPECT_NE(Service().RequestLog().front().path.find("20261220"), std::string::npos);
        return;
    }
    EXPECT_TRUE(Answer(dialog).contains(QString::fromUtf8(c.said))) << Answer(dialog).toStdString();
    // Every line of the answer shows, inside the dialog.
    const QLabel* answer = dialog.findChild<QLabel*>(QStringLiteral("Label7"));
    // The label wraps its text, so the height needed depends on its width; it must not exceed the
    // height the label has.
    EXPECT_LE(answer->heightForWidth(answer->width()), answer->height())
        << "the answer's lines are cut";
    EXPECT_TRUE(dialog.rect().contains(answer->geometry())) << "the answer lies past the dialog";
    EXPECT_FALSE(QFile::exists(m_ini.IniFilePath())) << "nothing is saved before the answer";
    // The focus is back in the address field, since changing the address is one of the two ways
    // on; the other is 終了 again.
    EXPECT_EQ(dialog.focusWidget(), Address(dialog));

    Click(Command1(dialog));
    // No wait here: the answer was already seen, so the second click saves and closes at once,
    // even with an address that is no listing service.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Url("listing"), address);
    EXPECT_EQ(requests(), asked) << "an answer seen is not asked again";
}

// Only the first server lets the dialog close by itself. The others differ in how they fail: pages
// without the listing's columns, a page that is something else, and no connection at all.
INSTANTIATE_TEST_SUITE_P(
    Servers, SettingsDialogCheck,
    ::testing::Values(CheckCase{"AListingServiceAnswers", Server::Listings, true, ""},
                      // Long pages, but no day's hours in them.
                      CheckCase{"ARedesignedServiceAnswers", Server::Redesigned, false,
                                "番組表サービスではないようです。番組表の欄がありません"},
                      CheckCase{"AnotherServerAnswers", Server::NoListings, false,
                                "番組表サービスではないようです"},
                      CheckCase{"NothingAnswers", Server::ClosedPort, false,
                                "このアドレスからは答えがありません（接続できません）"}),
    RowName());

// A server that takes the request and never answers: the dialog stays live while it waits, and
// its close box gives the check up at once, saving nothing.
TEST_F(SettingsDialog, TheCloseBoxGivesUpACheckStillWaiting) {
    int port = 0;
    const int listener = ListenOnLoopback(port); // listens, never answers
    ASSERT_GE(listener, 0);
    frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
    Show(dialog);
    Address(dialog)->setText(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    // The connection is taken up by the listening socket but no answer is sent, so the check is
    // left waiting for as long as the test needs.
    Click(Command1(dialog));
    ASSERT_FALSE(Command1(dialog)->isEnabled());

    int paints = 0;
    // Counts paint events on their way to the watched widget. Returning false passes each event
    // on, so the widget still paints as usual.
    struct PaintCounter final : QObject {
        int* paints;
        explicit PaintCounter(int* p) : paints(p) {}
        bool eventFilter(QObject*, QEvent* event) override {
            *paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter(&paints);
    // The counter is destroyed before the dialog; Qt then drops it from the field's filters by
    // itself.
    Address(dialog)->installEventFilter(&counter);
    // Changing the text asks for a repaint, which happens only if the event loop is running. A
    // check that held up the window's thread would leave paints at 0.
    Address(dialog)->setText(QStringLiteral("http://127.0.0.1:%1/tv/").arg(port));
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, kCheckWaitMs));
    // Editing the address does not end the check already under way.
    EXPECT_FALSE(Command1(dialog)->isEnabled()) << "still asking";

    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Delivers whatever the abandoned check may still have queued; it must neither bring the
    // dialog back nor save anything.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(QFile::exists(m_ini.IniFilePath()));
    ::close(listener);
}

} // namespace
