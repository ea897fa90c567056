// Timed tool: what a broken listing service costs a harvest, beside a sound one in the same run.
// First, two regions with a three-day horizon from a sound service and from one that cuts every
// picture short: wall and CPU time and requests, the cut one as a ratio to the sound one (goal:
// at most 2x the time, 1.5x the requests). Then three regions from services that answer every
// request with a 503 without a usable wait, cut every answer, reset every connection or send a
// reply HTTP cannot read: wall time and requests, as ratios to the goal (60 s, 20 requests).
// The waits are the harvest's own and real: the clock below stands on one day but sleeps.
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "cpu_time.h"
#include "harvest/harvest_summary.h"
#include "harvest/raw_reply_server.h"
#include "harvest/region_harvest.h"
#include "platform/http_client.h"
#include "sample_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Today stays put, so the figures do not change with the hour; waits are sat through.
class DayClock final : public Clock {
public:
    explicit DayClock(QDateTime now) : m_now(std::move(now)) {}
    QDateTime Now() const override { return m_now; }

private:
    QDateTime m_now;
};

constexpr RegionNumber kTokyo = 8;

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    std::uint64_t requests = 0;
    HarvestCounts counts;
    HarvestEnding ending = HarvestEnding::Completed;
};

// A harvest of the region being viewed and `others` more, into a fresh folder, from `base`.
Run Harvest(const QString& base, const QList<RegionNumber>& others, const Clock& clock) {
    QTemporaryDir folder;
    QDir().mkpath(HtmlFolder(folder.path()));
    QDir().mkpath(ImageFolder(folder.path()));
    const modIniFile ini(folder.path());
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), base);
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"), QStringLiteral("1"));
    for (const RegionNumber region : others) {
        ini.WriteIniText(QStringLiteral("Ken"), RegionCodes(region), QStringLiteral("True"));
    }
    http::CurlClient client;
    std::uint8_t stop = 0;
    BandNumber band = 0;
    RegionHarvester harvester(
        MakeHarvestEnvironment(folder.path(), ini, client, clock, stop, band));
    QElapsedTimer timer;
    const double cpuBefore = ThreadCpuSeconds();
    timer.start();
    harvester.HarvestRegions(kTokyo);
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, ThreadCpuSeconds() - cpuBefore,
            client.Stats().requests, harvester.Counts(), harvester.Ending()};
}

void CutPicturesBesideSound(const Clock& clock, QDate today) {
    constexpr int kLatencyMs = 20;
    sample::ServiceOptions options;
    options.today = today;
    options.horizonDays = 2; // today and two days more: three days
    options.latencyMs = kLatencyMs;
    sample::ListingService service(options);
    if (!service.Start()) {
        return;
    }
    const QList<RegionNumber> others{RegionNumber{13}};
    const Run sound = Harvest(service.BaseUrl(), others, clock);
    service.SetPictureFault(sample::Fault::CutBody);
    const Run cut = Harvest(service.BaseUrl(), others, clock);
    const auto count = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    std::printf("2 regions, 3-day horizon, %d ms a response:\n", kLatencyMs);
    std::printf("  sound        %6.2f s wall %5.2f s CPU  requests %4llu  listings %3llu\n",
                sound.seconds, sound.cpuSeconds, count(sound.requests),
                count(sound.counts.pagesWritten));
    std::printf("  cut pictures %6.2f s wall %5.2f s CPU  requests %4llu  listings %3llu  "
                "retries %llu (given up: %s)\n",
                cut.seconds, cut.cpuSeconds, count(cut.requests), count(cut.counts.pagesWritten),
                count(cut.counts.retries), cut.counts.retriesGivenUp != 0 ? "yes" : "no");
    std::printf("  cut / sound: wall %.2f (goal <= 2)  CPU %.2f  requests %.2f (goal <= 1.5)\n",
                cut.seconds / sound.seconds, cut.cpuSeconds / sound.cpuSeconds,
                static_cast<double>(cut.requests) / static_cast<double>(sound.requests));
}

void Broken(const char* name, const QString& base, const Clock& clock) {
    constexpr double kGoalSeconds = 60;
    constexpr double kGoalRequests = 20;
    const Run run = Harvest(base, {RegionNumber{3}, RegionNumber{13}}, clock);
    std::printf("  %-28s %6.2f s wall %5.3f s CPU  requests %3llu  pauses %2llu  ending %-16s "
                "wall / goal %.2f  requests / goal %.2f\n",
                name, run.seconds, run.cpuSeconds, static_cast<unsigned long long>(run.requests),
                static_cast<unsigned long long>(run.counts.pauses),
                EndingName(run.ending).toUtf8().constData(), run.seconds / kGoalSeconds,
                static_cast<double>(run.requests) / kGoalRequests);
}

} // namespace

int main() {
    const QDate today(2026, 12, 20);
    const DayClock clock(QDateTime(today, QTime(12, 0), JapanTimeZone()));
    CutPicturesBesideSound(clock, today);
    std::printf("3 regions from a broken service (goal: within 60 s and 20 requests):\n");
    struct Service {
        const char* name;
        QByteArray reply;
        RawReplyServer::Close close;
    };
    const Service services[] = {
        {"503 without Retry-After", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n",
         RawReplyServer::Close::Orderly},
        {"429 with Retry-After: soon",
         "HTTP/1.1 429 Too Many Requests\r\nRetry-After: soon\r\nContent-Length: 0\r\n\r\n",
         RawReplyServer::Close::Orderly},
        {"every answer cut short", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nGIF89a",
         RawReplyServer::Close::Orderly},
        {"every connection reset", "", RawReplyServer::Close::Reset},
        {"Content-Length: -1", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nok",
         RawReplyServer::Close::Orderly},
    };
    for (const Service& service : services) {
        RawReplyServer server(service.reply, service.close);
        Broken(service.name, server.BaseUrl(), clock);
    }
    return 0;
}
