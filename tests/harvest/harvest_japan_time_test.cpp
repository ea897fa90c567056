#include "core/modinifile.h"
#include "core/program_context.h"
#include "harvest/listing_freshness.h"
#include "harvest/region_harvest.h"
#include "platform/http_client.h"
#include "sample_service.h"
#include "support/fixed_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Run with TZ=UTC, as a server running the timer often is: at 20:00 UTC it is already 05:00 of
// the next day in Japan, and the walk starts from Japan's yesterday, not the machine's.
TEST(HarvestJapanTimeTest, TheWalkFollowsJapansDateOnAMachineOnUtc) {
    ASSERT_EQ(QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTimeUtc()), 0)
        << "this test is meant to run with TZ=UTC";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QDir().mkpath(HtmlFolder(folder.path()));
    QDir().mkpath(ImageFolder(folder.path()));

    const QDate japanToday(2026, 12, 21);
    sample::ServiceOptions options;
    options.today = japanToday;
    options.horizonDays = 0; // listings for Japan's yesterday and today only
    sample::ListingService service(options);
    ASSERT_TRUE(service.Start());
    const modIniFile ini(folder.path());
    ASSERT_EQ(ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), service.BaseUrl()),
              1);

    const FixedClock clock(QDateTime(QDate(2026, 12, 20), QTime(20, 0), QTimeZone::utc()));
    http::CurlClient client;
    std::uint8_t stopRequested = 0;
    BandNumber bandNo = 0;
    HarvestEnvironment environment =
        MakeHarvestEnvironment(folder.path(), ini, client, clock, stopRequested, bandNo);
    QStringList statuses;
    environment.status = [&statuses](const QString& text) { statuses.append(text); };
    RegionHarvester harvester(environment);
    harvester.HarvestRegion(8);

    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first(), QStringLiteral(" 2026/12/20の東京\r\nVHF を調査中"));
    // Two dates without a page after Japan's today end the walk.
    EXPECT_EQ(statuses.last(), QStringLiteral(" 2026/12/23の東京\r\nRadio を調査中"));
    QStringList expected;
    for (const char* date : {"20261220", "20261221"}) {
        for (int band = 1; band <= 4; ++band) {
            expected.append(QString::number(band) + QStringLiteral("08") +
                            QString::fromLatin1(date) + QStringLiteral(".htm"));
        }
    }
    expected.sort();
    EXPECT_EQ(QDir(HtmlFolder(folder.path())).entryList(QDir::Files, QDir::Name), expected);
}

// The stamp of the listing in view reads Japan's time whatever the machine's zone and locale, and
// says plainly when a near day was not fetched or confirmed within a day.
TEST(HarvestJapanTimeTest, TheFetchStampReadsJapanTime) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QDir().mkpath(HtmlFolder(folder.path()));
    // Fetched 2026-12-20 20:12 UTC: 2026-12-21 05:12 in Japan.
    const QDateTime fetched(QDate(2026, 12, 20), QTime(20, 12), QTimeZone::utc());
    const auto store = [&folder, &fetched](const QString& name) {
        QFile file(ListingPath(folder.path(), name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html>listing</html>");
        file.flush(); // else the close would write, and the time set below be lost
        ASSERT_TRUE(file.setFileTime(fetched, QFileDevice::FileModificationTime));
    };
    const QString today = QStringLiteral("10820261221.htm");
    const QString next = QStringLiteral("10820261222.htm");
    const QString later = QStringLiteral("10820261225.htm");
    store(today);
    store(next);
    store(later);
    const QString stale = QStringLiteral("（1 日以上前）");
    struct Case {
        const char* name;
        QString file;
        QDateTime now;
        int refreshDays;
        QString stamp;
    };
    const QString base = QStringLiteral("取得 12/21 05:12");
    const Case cases[] = {
        {"an hour later", today, fetched.addSecs(3600), 2, base},
        // 25 hours on it is 2026-12-22 06:12 in Japan: the next day's listing is today's.
        {"a day and an hour later, within the window", next, fetched.addSecs(25 * 3600), 2,
         base + stale},
        {"a day and an hour later, the window off", next, fetched.addSecs(25 * 3600), 0, base},
        {"a day and an hour later, yesterday's listing", today, fetched.addSecs(25 * 3600), 2,
         base},
        {"a date past the window", later, fetched.addDays(2), 2, base},
        // Once the year has turned in Japan, the fetch's year is named.
        {"in the next year", later, QDateTime(QDate(2027, 1, 1), QTime(0, 5), JapanTimeZone()), 0,
         QStringLiteral("取得 2026/12/21 05:12")},
        {"no such listing", QStringLiteral("10820261230.htm"), fetched, 2, QString()},
    };
    for (const Case& c : cases) {
        const ListingStampText stamp = ListingStamp(folder.path(), c.file, c.now, c.refreshDays);
        EXPECT_EQ(stamp.text, c.stamp) << c.name;
        // The warning's colour follows the flag, never the wording.
        EXPECT_EQ(stamp.stale, c.stamp.endsWith(stale)) << c.name;
    }
}

} // namespace
