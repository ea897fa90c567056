// Timed tool: one region harvested from the sample service with a latency per response, first
// into an empty store and then again over it. Prints requests per listing page, seconds and bytes.
#include "clock.h"
#include "http_client.h"
#include "modinifile.h"
#include "program_context.h"
#include "region_harvest.h"
#include "sample_service.h"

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
};

Run HarvestOnce(const QString& folder, const modIniFile& ini, sample::ListingService& service,
                const Clock& clock) {
    service.ResetCounters();
    http::CurlClient client;
    std::uint8_t stop = 0;
    BandNumber band = 0;
    HarvestEnvironment environment;
    environment.programFolder = folder;
    environment.ini = &ini;
    environment.http = &client;
    environment.clock = &clock;
    environment.StopRequested = &stop;
    environment.BandNo = &band;
    RegionHarvester harvester(environment);
    QElapsedTimer timer;
    timer.start();
    harvester.HarvestRegion(8);
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, harvester.Counts(), client.Stats(),
            service.PageRequests(), service.PictureRequests()};
}

void Print(const char* label, const Run& run) {
    const double pages = static_cast<double>(run.counts.pagesWritten);
    std::printf("%-8s %6.2f s  pages written %3llu  page requests per written page %.2f  "
                "picture requests %4llu  requests %4llu  bytes %9llu\n",
                label, run.seconds, static_cast<unsigned long long>(run.counts.pagesWritten),
                pages > 0 ? static_cast<double>(run.pageRequests) / pages : 0.0,
                static_cast<unsigned long long>(run.pictureRequests),
                static_cast<unsigned long long>(run.stats.requests),
                static_cast<unsigned long long>(run.stats.bytesReceived));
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

    std::printf("one region, 26 dates x 4 bands, %d ms latency per response\n", options.latencyMs);
    Print("first", HarvestOnce(folder.path(), ini, service, clock));
    // A repeat skips the stored pages and probes only the dates not offered yet.
    Print("repeat", HarvestOnce(folder.path(), ini, service, clock));
    // With check3 = 0 every page is fetched again; pictures are asked conditionally.
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("check3"), QStringLiteral("0"));
    Print("refetch", HarvestOnce(folder.path(), ini, service, clock));
    return 0;
}
