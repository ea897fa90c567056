#include "core/modinifile.h"
#include "core/program_context.h"
#include "harvest/region_harvest.h"
#include "platform/http_client.h"
#include "sample_service.h"
#include "support/fixed_clock.h"

#include <QDir>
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
    EXPECT_EQ(statuses.last(), QStringLiteral(" 2027/01/15の東京\r\nRadio を調査中"));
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

} // namespace
