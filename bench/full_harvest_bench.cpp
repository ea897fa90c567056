// Timed tool: a first harvest of all 47 regions by dravolin-harvest, as a process, from the sample
// service at 50 ms per answer with Url/connections 4, once with every date of the walk published
// and once with 7 days published; beside it the curl tool fetching the addresses the harvest
// asked for 4 at a time. Wall and CPU time of each, the harvest's over curl's, and the floor
// that 4 transfers at a time over 50 ms answers set.
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "curl_peer.h"
#include "harvest/region_harvest.h"
#include "sample_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kLatencyMs = 50;
constexpr int kConnections = 4;

struct Timed {
    double wall = 0;
    double cpu = 0;
};

Timed Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const double cpuBefore = ChildrenCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    process.waitForFinished(1'800'000);
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, ChildrenCpuSeconds() - cpuBefore};
}

void FullHarvest(int horizonDays, const char* label) {
    sample::ServiceOptions options;
    options.today = SystemClock().Today();
    options.latencyMs = kLatencyMs;
    options.horizonDays = horizonDays;
    sample::ListingService service(options);
    if (!service.Start()) {
        std::fprintf(stderr, "cannot start the sample service\n");
        return;
    }
    QTemporaryDir folder;
    PrepareAllRegions(folder.path(), service.BaseUrl(), kConnections);
    const Timed harvest =
        Run(QStringLiteral(DRAVOLIN_HARVEST_TOOL),
            {QStringLiteral("--folder"), folder.path(), QStringLiteral("--quiet")});
    const qsizetype listings = QDir(HtmlFolder(folder.path())).entryList(QDir::Files).size();
    const std::uint64_t requests = service.Requests();
    const std::uint64_t most = service.MostAtOnce();
    const QList<QByteArray> addresses = LoggedAddresses(service, service.RequestLog());
    service.ResetCounters();
    const CurlTime curl = CurlParallel(addresses, kConnections);
    const double floor = static_cast<double>(requests) * kLatencyMs / 1000.0 / kConnections;
    std::printf("%s: %llu requests (%lld listings written, most at once at the service %llu)\n",
                label, static_cast<unsigned long long>(requests), static_cast<long long>(listings),
                static_cast<unsigned long long>(most));
    std::printf("  dravolin-harvest, connections %d: %.1f s wall, %.2f s CPU; curl --parallel-max "
                "%d: %.1f s wall, %.2f s CPU; harvest / curl = %.3f; floor (requests x %d ms / "
                "%d) %.1f s\n",
                kConnections, harvest.wall, harvest.cpu, kConnections, curl.wall, curl.cpu,
                harvest.wall / curl.wall, kLatencyMs, kConnections, floor);
}

} // namespace

int main() {
    std::printf("a first harvest of all %d regions, %d ms per answer\n", kRegionCount, kLatencyMs);
    // The walk's last date is today + kDaysAhead: every date published, the goal under 60 s.
    FullHarvest(kDaysAhead, "every date published (goal under 60 s)");
    FullHarvest(7, "7 days published, --horizon 7 (goal under 25 s)");
    return 0;
}
