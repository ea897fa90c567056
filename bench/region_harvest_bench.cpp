// Timed tool: one region harvested from the sample service with a latency per response, first
// into an empty store and then again over it. Prints requests per listing page, seconds and bytes.
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "harvest/region_harvest.h"
#include "platform/http_client.h"
#include "sample_service.h"
#include "support/fixed_clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

struct Run {
    double seconds = 0;
    HarvestCounts counts;
    http::TransferStats stats;
    std::uint64_t pageRequests = 0;
    std::uint64_t pictureRequests = 0;
    std::uint64_t notModified = 0;
};

Run HarvestOnce(const QString& folder, const modIniFile& ini, sample::ListingService& service,
                const Clock& clock) {
    service.ResetCounters();
    http::CurlClient client;
    std::uint8_t stop = 0;
    BandNumber band = 0;
    RegionHarvester harvester(MakeHarvestEnvironment(folder, ini, client, clock, stop, band));
    QElapsedTimer timer;
    timer.start();
    harvester.HarvestRegion(8);
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9,
            harvester.Counts(),
            client.Stats(),
            service.PageRequests(),
            service.PictureRequests(),
            service.NotModifiedAnswers()};
}

void Print(const char* label, const Run& run) {
    const double pages = static_cast<double>(run.counts.pagesWritten);
    // Pages without listing cost their probe only; what a written page cost is the rest.
    const double requestsPerPage =
        pages > 0 ? static_cast<double>(run.pageRequests - run.counts.pagesWithoutListing) / pages
                  : 0.0;
    const auto count = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    std::printf("%-8s %6.2f s  pages written %3llu  requests per written page %.2f  probes "
                "without listing %3llu  picture requests %4llu (%llu unchanged)  requests %4llu  "
                "bytes %9llu\n",
                label, run.seconds, count(run.counts.pagesWritten), requestsPerPage,
                count(run.counts.pagesWithoutListing), count(run.pictureRequests),
                count(run.notModified), count(run.stats.requests), count(run.stats.bytesReceived));
}

} // namespace

int main() {
    const QDate today = QDate::currentDate();
    sample::ServiceOptions options;
    options.today = today;
    options.latencyMs = 5;
    sample::ListingService service(options);
    if (!service.Start()) {
        std::fprintf(stderr, "cannot start the sample service\n");
        return 1;
    }
    QTemporaryDir folder;
    QDir().mkpath(HtmlFolder(folder.path()));
    QDir().mkpath(ImageFolder(folder.path()));
    const modIniFile ini(folder.path());
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), service.BaseUrl());
    const FixedClock clock(QDateTime(today, QTime(12, 0)));

    // check1 = 1, the default: yesterday .. today + 25.
    std::printf("one region, %d dates x %d bands, %d ms latency per response\n",
                RegionHarvester::HarvestDays(ini), kBandCount, options.latencyMs);
    Print("first", HarvestOnce(folder.path(), ini, service, clock));
    // A repeat skips the stored pages and probes only the dates not offered yet.
    Print("repeat", HarvestOnce(folder.path(), ini, service, clock));
    // With check3 = 0 every page is fetched again; pictures are asked conditionally.
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("check3"), QStringLiteral("0"));
    Print("refetch", HarvestOnce(folder.path(), ini, service, clock));
    return 0;
}
