/*
 * Harvests one region from a sample service into a temporary folder and compares each stored file
 * with the edit of the same page, generated here directly. The editor serves as the yardstick, so
 * what is tested is the way from the service's answer to the file.
 */
#include "core/catalogue.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "harvest/page_editor.h"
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

// The realistic vocabulary's pages go through the harvest as the sample's do: every band of every
// published date is stored, each as the page editor makes it of the service's page, with the
// pictures it shows.
TEST(RealisticHarvestTest, EveryPublishedPageIsStoredAsTheEditorMakesIt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QDir().mkpath(HtmlFolder(folder.path()));
    QDir().mkpath(ImageFolder(folder.path()));
    const QDate today(2027, 1, 5);
    sample::ServiceOptions options;
    options.today = today;
    // Pages are published up to tomorrow, which with yesterday makes three dates for each band.
    options.horizonDays = 1;
    options.vocabulary = sample::Vocabulary::Realistic;
    sample::ListingService service(options);
    ASSERT_TRUE(service.Start());
    const modIniFile ini(folder.path());
    ASSERT_EQ(ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), service.BaseUrl()),
              1);
    // Noon in Japan: the walk starts from yesterday.
    const FixedClock clock(QDateTime(today, QTime(3, 0), QTimeZone::utc()));
    http::CurlClient client;
    // The harvest uses these two while it runs, so they are declared before the harvester and
    // outlive it.
    std::uint8_t stopRequested = 0;
    BandNumber bandNo = 0;
    RegionHarvester harvester(
        MakeHarvestEnvironment(folder.path(), ini, client, clock, stopRequested, bandNo));
    harvester.HarvestRegion(8);

    QStringList expected;
    for (int day = -1; day <= 1; ++day) {
        for (BandNumber band = 0; band < kBandCount; ++band) {
            const QDate date = today.addDays(day);
            const QString name = ListingFileName(band, 8, date);
            expected.append(name);
            TextList list3{true, {}};
            // The date, today and the vocabulary have to be those the service works with, or the
            // page made here would differ from the one it served.
            const QByteArray edited =
                EditListingPage(sample::ListingPage(BandCodes(band), RegionCodes(8), date, today, 1,
                                                    sample::Vocabulary::Realistic),
                                list3, {});
            QFile stored(ListingPath(folder.path(), name));
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << name.toStdString();
            EXPECT_EQ(stored.readAll(), edited) << name.toStdString();
        }
    }
    // The names were collected by date and then band, while the folder is read in name order.
    // Comparing whole lists also shows any file too many, such as one for a date past the horizon.
    expected.sort();
    EXPECT_EQ(QDir(HtmlFolder(folder.path())).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_FALSE(QDir(ImageFolder(folder.path())).entryList(QDir::Files).isEmpty());
}

} // namespace
