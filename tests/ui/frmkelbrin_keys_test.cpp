// The window's keys: back and forward, refresh, the day and the hour before and after, typed
// wherever the focus is, on the real web view.
#include "harvest/listing_freshness.h"
#include "ui/window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>

namespace {

// Drives the main window with real key events and judges each key by the address the window then
// shows. The fixture lays down three days of listings, opens the window at today 10時, sends a key
// to the focused widget and lets the panes settle before the address box is compared. The tests
// build on this: a table of day and hour steps, the same key from several focus places, history
// and reload keys, the stamp after going back, and the tooltips.
constexpr RegionNumber kTokyo = 8;
const QDate kToday(2003, 11, 13);

class KelbrinKeys : public WindowFixture {
protected:
    // Listings of yesterday, today and tomorrow; the viewer at today 10時.
    frmKelbrin& OpenAtTokyo() {
        // Nothing exists beyond these three days, so yesterday and tomorrow are the edges that the
        // step table runs into.
        for (int day = -1; day <= 1; ++day) {
            PutListing(0, kTokyo, kToday.addDays(day));
        }
        StorePast("place", kTokyo);
        StorePast("windowstate", 0);
        OpenAndShow();
        Window().activateWindow();
        // EXPECT, not ASSERT: the function returns a reference, and a fatal assertion needs a void
        // function.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Window()));
        SettlePanes();
        return Window();
    }
    // As a person types it: to whatever has the focus.
    void Type(QKeyCombination keys) {
        // focusWidget() is null when no widget of the program has the focus; the key then goes to
        // the window itself.
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused != nullptr ? focused : &Window(), keys.key(),
                        keys.keyboardModifiers());
        SettlePanes();
    }
    ::testing::AssertionResult Shows(QDate day, int hour) {
        // Only the end of the address is compared, the listing's file name and hour, so the folder
        // in front does not matter.
        const QString end = ListingAddressEnd(ListingFileName(0, kTokyo, day), hour);
        if (AddressBox().endsWith(end)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "shows " << AddressBox().toStdString() << ", not …" << end.toStdString();
    }
};

struct StepCase {
    const char* name;
    int startDayOffset; // from today
    int startHour;
    QKeyCombination keys;
    int dayOffset; // where it ends
    int hour;
};

// The day is that of the listing file, which runs from 4時 to 3時. So 23時 to 0時 keeps the offset 0,
// while 3時 to 4時 moves it to 1.
const StepCase kSteps[] = {
    {"next day keeps the hour", 0, 10, Qt::CTRL | Qt::Key_PageDown, 1, 10},
    {"previous day keeps the hour", 0, 10, Qt::CTRL | Qt::Key_PageUp, -1, 10},
    {"no listing after tomorrow", 1, 10, Qt::CTRL | Qt::Key_PageDown, 1, 10},
    {"no button before yesterday", -1, 10, Qt::CTRL | Qt::Key_PageUp, -1, 10},
    {"next hour", 0, 10, Qt::CTRL | Qt::Key_Down, 0, 11},
    {"previous hour", 0, 10, Qt::CTRL | Qt::Key_Up, 0, 9},
    {"23時 to 0時 of the same file", 0, 23, Qt::CTRL | Qt::Key_Down, 0, 0},
    {"3時 goes on to the next day's 4時", 0, 3, Qt::CTRL | Qt::Key_Down, 1, 4},
    {"4時 goes back to the day before's 3時", 0, 4, Qt::CTRL | Qt::Key_Up, -1, 3},
    {"the last hour with no next day", 1, 3, Qt::CTRL | Qt::Key_Down, 1, 3},
};

// An hour's button position: 4時 is the first, 3時 the last.
int HourButton(int hour) {
    // 4時 gives 24 % 24 = 0, 10時 gives 6, 21時 gives 17 and 3時 gives 23.
    return (hour + 20) % 24;
}

TEST_F(KelbrinKeys, DayAndHourKeysStepThroughTheButtons) {
    OpenAtTokyo();
    for (const StepCase& c : kSteps) {
        SCOPED_TRACE(c.name);
        // Each row clicks its own start, so no row depends on where the one before ended. Offsets
        // -1, 0 and 1 become buttons 0, 1 and 2.
        Button("Command5", c.startDayOffset + 1)->click();
        Button("Command6", HourButton(c.startHour))->click();
        SettlePanes();
        ASSERT_TRUE(Shows(kToday.addDays(c.startDayOffset), c.startHour));
        Type(c.keys);
        EXPECT_TRUE(Shows(kToday.addDays(c.dayOffset), c.hour));
    }
}

TEST_F(KelbrinKeys, KeysAnswerWithTheFocusInEitherBoxOrPaneAndNotWhileLocked) {
    OpenAtTokyo();
    const std::pair<const char*, QWidget*> places[] = {
        {"lower pane", LowerPane()},
        {"address box", Control("Text1")},
        {"region list", Control("List2")},
    };
    // The hour carries over from place to place: 11, 12, then 13 are expected.
    int hour = 10;
    for (const auto& [name, place] : places) {
        SCOPED_TRACE(name);
        place->setFocus();
        QCoreApplication::processEvents();
        Type(Qt::CTRL | Qt::Key_Down);
        EXPECT_TRUE(Shows(kToday, ++hour));
    }
    Window().DisableControls();
    Type(Qt::CTRL | Qt::Key_Down);
    // Tomorrow's listing exists, so only the lock can keep this key from moving the window.
    Type(Qt::CTRL | Qt::Key_PageDown);
    EXPECT_TRUE(Shows(kToday, hour));
}

TEST_F(KelbrinKeys, AltArrowsGoBackAndForwardAndF5Reloads) {
    OpenAtTokyo();
    Button("Command6", HourButton(21))->click();
    SettlePanes();
    // click() does not move the focus, so the keys below are typed with the pane focused
    // beforehand.
    LowerPane()->SetFocus();
    Button("Command13", 2)->click(); // the listing folder
    SettlePanes();
    const QString folder = AddressBox();
    ASSERT_TRUE(folder.endsWith(QStringLiteral("/html/"))) << folder.toStdString();

    Type(Qt::ALT | Qt::Key_Left);
    EXPECT_TRUE(QTest::qWaitFor([this] {
        SettlePanes();
        return Shows(kToday, 21);
    }));
    Type(Qt::ALT | Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        SettlePanes();
        return AddressBox() == folder;
    }));

    QSignalSpy loads(LowerPane(), &HtmlView::LoadFinished);
    Type(QKeyCombination(Qt::Key_F5));
    // Type() settles the panes, so the load may already be over; wait() sees only later signals,
    // hence the count first.
    EXPECT_TRUE(loads.count() > 0 || loads.wait(20000));
}

// After Alt+← the address box's stamp tells of the listing shown, not of the one left.
TEST_F(KelbrinKeys, AfterAltLeftTheStampIsOfThePageShown) {
    OpenAtTokyo();
    const QString today = ListingFileName(0, kTokyo, kToday);
    const QString yesterday = ListingFileName(0, kTokyo, kToday.addDays(-1));
    const std::pair<const QString*, QDateTime> fetched[] = {{&today, At(2003, 11, 13, 9)},
                                                            {&yesterday, At(2003, 11, 10, 6)}};
    for (const auto& [file, when] : fetched) {
        QFile listing(HtmlPath(*file));
        // setFileTime needs an open file, and ReadWrite keeps the listing's content where
        // WriteOnly would empty it.
        ASSERT_TRUE(listing.open(QIODevice::ReadWrite));
        ASSERT_TRUE(listing.setFileTime(when, QFileDevice::FileModificationTime));
    }
    const auto stamp = [this] {
        const auto* label = Control("Text1")->findChild<QLabel*>(QStringLiteral("FetchStamp"));
        // A missing or hidden label counts as an empty stamp.
        return label != nullptr && label->isVisible() ? label->text() : QString();
    };
    const auto stampOf = [this](const QString& file) {
        return ListingStamp(Folder(), file, m_clock.Now(), 2).text;
    };
    // With equal stamps the checks below could not tell a stale one from the right one.
    ASSERT_NE(stampOf(today), stampOf(yesterday));
    Button("Command5", 0)->click(); // yesterday
    SettlePanes();
    ASSERT_TRUE(Shows(kToday.addDays(-1), 10));
    EXPECT_EQ(stamp(), stampOf(yesterday));

    LowerPane()->SetFocus();
    Type(Qt::ALT | Qt::Key_Left);
    ASSERT_TRUE(QTest::qWaitFor([this] {
        SettlePanes();
        return Shows(kToday, 10);
    }));
    EXPECT_EQ(stamp(), stampOf(today));
    Type(Qt::ALT | Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([this] {
        SettlePanes();
        return Shows(kToday.addDays(-1), 10);
    }));
    EXPECT_EQ(stamp(), stampOf(yesterday));
}

TEST_F(KelbrinKeys, EachKeyIsNamedInItsControlsTooltip) {
    Open();
    const std::pair<const char*, const char*> named[] = {
        {"Command13_0", "Alt+←"},      {"Command13_1", "Alt+→"},         {"Command20_1", "F5"},
        {"Command5_0", "Ctrl+PageUp"}, {"Command5_12", "Ctrl+PageDown"}, {"Command6_0", "Ctrl+↑"},
        {"Command6_23", "Ctrl+↓"},
    };
    for (const auto& [control, keys] : named) {
        EXPECT_TRUE(Control(control)->toolTip().contains(QString::fromUtf8(keys)))
            << control << ": " << Control(control)->toolTip().toStdString();
    }
}

} // namespace
