#include "core/clock.h"
#include "support/fixed_clock.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Run with TZ=UTC: the machine's zone must not move Japan's day or hour.
TEST(ClockTest, DaysAndHoursAreJapansWhateverTheMachinesZone) {
    ASSERT_EQ(QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTimeUtc()), 0)
        << "this test is meant to run with TZ=UTC";
    struct Case {
        QDateTime instant;
        QDate japanDay;
        int japanHour;
    };
    const QTimeZone utc = QTimeZone::utc();
    const Case cases[] = {
        // 20:00 UTC is 05:00 of the next day in Tokyo: the machine's date is a day behind.
        {QDateTime(QDate(2026, 12, 20), QTime(20, 0), utc), QDate(2026, 12, 21), 5},
        {QDateTime(QDate(2026, 12, 20), QTime(14, 59), utc), QDate(2026, 12, 20), 23},
        {QDateTime(QDate(2026, 12, 20), QTime(15, 0), utc), QDate(2026, 12, 21), 0},
        // The turn of the year comes nine hours early, in summer as in winter.
        {QDateTime(QDate(2026, 12, 31), QTime(15, 30), utc), QDate(2027, 1, 1), 0},
        {QDateTime(QDate(2026, 7, 1), QTime(18, 59), utc), QDate(2026, 7, 2), 3},
        // A local time given in the machine's zone (here UTC) is the same instant.
        {QDateTime(QDate(2026, 12, 20), QTime(20, 0)), QDate(2026, 12, 21), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instant.toString(Qt::ISODate).toStdString());
        const FixedClock clock(c.instant);
        EXPECT_EQ(clock.Today(), c.japanDay);
        EXPECT_EQ(clock.JapanNow().time().hour(), c.japanHour);
        EXPECT_EQ(clock.JapanNow().offsetFromUtc(), 9 * 3600);
    }
}

TEST(ClockTest, TheSystemClockStandsInJapan) {
    const SystemClock clock;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime japan = clock.JapanNow();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_GE(japan, before);
    EXPECT_LE(japan, after);
    EXPECT_EQ(japan.offsetFromUtc(), 9 * 3600);
    EXPECT_TRUE(clock.Today() == before.addSecs(9 * 3600).date() ||
                clock.Today() == after.addSecs(9 * 3600).date());
}

} // namespace
