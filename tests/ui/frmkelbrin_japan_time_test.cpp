// Run with TZ=UTC: 現在 and the day buttons follow Japan's clock, not the machine's.
#include "ui/window_fixture.h"

#include <QTimeZone>

namespace {

// Moves a settable clock through three UTC instants with one window left open, and checks after
// each that the current-listing button opens the right file at the right hour and that the first
// day button carries the right date. The instants straddle Japan's midnight and the 4時 start of a
// broadcast day, which shift the two results separately.
constexpr RegionNumber kTokyo = 8;

class KelbrinJapanTime : public WindowFixture {};

TEST_F(KelbrinJapanTime, GoToNowAndTheDayButtonsFollowJapanOnAMachineOnUtc) {
    // On a machine already set to Japan's time, code that read the local clock would pass
    // unnoticed.
    ASSERT_EQ(QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTimeUtc()), 0)
        << "this test is meant to run with TZ=UTC";
    struct Case {
        const char* name;
        QDateTime utc;
        QDate fileDate;             // the broadcast day shown
        int hour;                   // Japan's
        const char* firstDayButton; // Command5(0): Japan's yesterday
    };
    const QTimeZone utc = QTimeZone::utc();
    // In the second case Japan has 03:59 on 11/13: the file is still 11/12's, while the button's
    // yesterday counts calendar days from 11/13.
    const Case cases[] = {
        {"20:00 UTC is 05:00 of the next day in Japan",
         QDateTime(QDate(2003, 11, 12), QTime(20, 0), utc), QDate(2003, 11, 13), 5, "11/12"},
        {"18:59 UTC is 03:59, still the day before's broadcast",
         QDateTime(QDate(2003, 11, 12), QTime(18, 59), utc), QDate(2003, 11, 12), 3, "11/12"},
        {"14:00 UTC is 23:00 of the same day", QDateTime(QDate(2003, 11, 12), QTime(14, 0), utc),
         QDate(2003, 11, 12), 23, "11/11"},
    };
    for (const QDate date : {QDate(2003, 11, 11), QDate(2003, 11, 12), QDate(2003, 11, 13)}) {
        PutListing(0, kTokyo, date);
    }
    StorePast("place", kTokyo);
    StorePast("windowstate", 0);
    m_clock.Set(cases[0].utc);
    frmKelbrin& window = OpenAndShow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_clock.Set(c.utc);
        window.RefreshDayButtons(m_clock.Today());
        Button("Command14")->click();
        SettlePanes();
        EXPECT_TRUE(AddressBox().endsWith(
            ListingAddressEnd(ListingFileName(0, kTokyo, c.fileDate), c.hour)))
            << AddressBox().toStdString();
        EXPECT_TRUE(Button("Command5", 0)->text().startsWith(QString::fromLatin1(c.firstDayButton)))
            << Button("Command5", 0)->text().toStdString();
    }
}

} // namespace
