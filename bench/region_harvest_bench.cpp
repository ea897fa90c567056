// Timed tool: one region harvested from the sample service with a latency per response, first
// into an empty store and then again over it. Prints requests per listing page, seconds and bytes.
// Then a repeat harvest with the near days asked again, beside the first, at 20 ms, wall and CPU
// time. Then, at 5 and 20 ms, the one-connection harvest side by side with a libcurl easy handle
// fetching the addresses it asked for over one connection: requests per region against the goal
// (the pages, the pictures and at most two dates of probes) and the harvest's time over curl's.
// Then, at 20 and 50 ms, the first harvest with 1, 2 and 4 connections beside the curl tool
// fetching the addresses it asked for 2 and 4 at a time, each time as a ratio to connections 1 and
// to curl. Last, the user's path: dravolin-harvest as a fresh process over all 47 regions with 4
// connections, at 0 and 50 ms, beside the curl tool 4 at a time, alternating, both pinned to the
// same CPUs, wall time and the whole process's CPU time.
// `region_harvest_bench all-regions [--rounds N]` runs the last part alone.
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "curl_peer.h"
#include "harvest/region_harvest.h"
#include "platform/http_client.h"
#include "sample_service.h"
#include "support/fixed_clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <curl/curl.h>
#include <sys/resource.h>
#include <vector>

namespace {

struct Run {
    double seconds = 0;
    double cpuSeconds = 0; // of the harvesting thread alone: the service runs on its own threads
    HarvestCounts counts;
    http::TransferStats stats;
    std::uint64_t pageRequests = 0;
    std::uint64_t pictureRequests = 0;
    std::uint64_t notModified = 0;
};

// One region, or with region 0 every region the settings choose.
Run HarvestOnce(const QString& folder, const modIniFile& ini, sample::ListingService& service,
                const Clock& clock, RegionNumber region = 8) {
    service.ResetCounters();
    http::CurlClient client;
    std::uint8_t stop = 0;
    BandNumber band = 0;
    RegionHarvester harvester(MakeHarvestEnvironment(folder, ini, client, clock, stop, band));
    QElapsedTimer timer;
    const double cpuBefore = ThreadCpuSeconds();
    timer.start();
    if (region == 0) {
        harvester.HarvestRegions(1);
    } else {
        harvester.HarvestRegion(region);
    }
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9,
            ThreadCpuSeconds() - cpuBefore,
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
    std::printf(
        "%-8s %6.2f s  pages written %3llu  requests per written page %.2f  probes "
        "without listing %3llu  picture requests %4llu  answered 304 %3llu  requests %4llu  "
        "bytes %9llu\n",
        label, run.seconds, count(run.counts.pagesWritten), requestsPerPage,
        count(run.counts.pagesWithoutListing), count(run.pictureRequests), count(run.notModified),
        count(run.stats.requests), count(run.stats.bytesReceived));
}

constexpr int kRounds = 5;

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The goal for one region's requests: its pages and pictures, and the probes of at most
// the two dates that end the walk.
std::uint64_t RequestGoal(std::uint64_t pages, std::uint64_t pictures) {
    return pages + pictures + static_cast<std::uint64_t>(kEmptyDatesToEndWalk) * kBandCount;
}

double CurlSeconds(const QList<QByteArray>& addresses) {
    CURL* handle = curl_easy_init();
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray& address : addresses) {
        curl_easy_setopt(handle, CURLOPT_URL, address.constData());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_perform(handle);
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    curl_easy_cleanup(handle);
    return seconds;
}

struct Sides {
    Run harvest;
    std::uint64_t harvestRequests = 0;
    QList<QByteArray> addresses;
    double curlSeconds = 0;
    std::uint64_t curlRequests = 0;
    std::uint64_t curlConnections = 0;
};

// One first harvest over one connection into an empty store, then curl over the addresses it
// asked for.
Sides OneRound(sample::ListingService& service, QDate today, const QString& root) {
    Sides sides;
    QTemporaryDir folder(root + QStringLiteral("/region-harvest-XXXXXX"));
    QDir().mkpath(HtmlFolder(folder.path()));
    QDir().mkpath(ImageFolder(folder.path()));
    const modIniFile ini(folder.path());
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), service.BaseUrl());
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"), QStringLiteral("1"));
    const FixedClock clock(QDateTime(today, QTime(12, 0), JapanTimeZone()));
    sides.harvest = HarvestOnce(folder.path(), ini, service, clock);
    sides.harvestRequests = service.Requests();
    sides.addresses = LoggedAddresses(service, service.RequestLog());
    service.ResetCounters();
    sides.curlSeconds = CurlSeconds(sides.addresses);
    sides.curlRequests = service.Requests();
    sides.curlConnections = service.Connections();
    return sides;
}

// A repeat harvest with the near days asked again (refresh = 2, the default) beside the first
// harvest of the same region, at 20 ms a response: what keeping the store fresh costs.
void RepeatBesideFirst(QDate today, const QString& root) {
    constexpr int kLatencyMs = 20;
    sample::ServiceOptions options;
    options.today = today;
    options.latencyMs = kLatencyMs;
    sample::ListingService service(options);
    if (!service.Start()) {
        return;
    }
    std::vector<Run> firsts;
    std::vector<Run> repeats;
    for (int round = 0; round < kRounds; ++round) {
        QTemporaryDir folder(root + QStringLiteral("/region-repeat-XXXXXX"));
        QDir().mkpath(HtmlFolder(folder.path()));
        QDir().mkpath(ImageFolder(folder.path()));
        const modIniFile ini(folder.path());
        ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), service.BaseUrl());
        ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("refresh"), QStringLiteral("2"));
        const FixedClock clock(QDateTime(today, QTime(12, 0), JapanTimeZone()));
        firsts.push_back(HarvestOnce(folder.path(), ini, service, clock));
        repeats.push_back(HarvestOnce(folder.path(), ini, service, clock));
    }
    const auto median = [](std::vector<Run> runs, double Run::*field) {
        std::sort(runs.begin(), runs.end(),
                  [field](const Run& a, const Run& b) { return a.*field < b.*field; });
        return runs[runs.size() / 2].*field;
    };
    const double firstWall = median(firsts, &Run::seconds);
    const double repeatWall = median(repeats, &Run::seconds);
    const double firstCpu = median(firsts, &Run::cpuSeconds);
    const double repeatCpu = median(repeats, &Run::cpuSeconds);
    const Run& last = repeats.back();
    const auto count = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    std::printf("repeat harvest, refresh = 2, %d ms, median of %d: first %.3f s wall %.3f s CPU, "
                "repeat %.3f s wall %.3f s CPU; repeat / first: wall %.3f CPU %.3f (goal <= "
                "0.1)\n",
                kLatencyMs, kRounds, firstWall, firstCpu, repeatWall, repeatCpu,
                repeatWall / firstWall, repeatCpu / firstCpu);
    std::printf(
        "  repeat requests %llu: %llu conditional (%llu answered 304), %llu probes of dates "
        "without listing, %llu pictures; first harvest %llu requests\n",
        count(last.stats.requests), count(last.counts.pagesUnchanged + last.counts.pagesWritten),
        count(last.notModified), count(last.counts.pagesWithoutListing),
        count(last.pictureRequests), count(firsts.back().stats.requests));
}

void SideBySide(int latencyMs, QDate today, const QString& root, const char* where) {
    sample::ServiceOptions options;
    options.today = today;
    options.latencyMs = latencyMs;
    sample::ListingService service(options);
    if (!service.Start()) {
        return;
    }
    // The service's first answers (threads, page tables) warm up before anything is timed.
    CurlSeconds({(service.BaseUrl() + QStringLiteral("ntv/img/new.gif")).toUtf8()});
    std::vector<Sides> rounds;
    for (int round = 0; round < kRounds; ++round) {
        rounds.push_back(OneRound(service, today, root));
    }
    const auto median = [&rounds](auto seconds) {
        std::vector<double> values;
        for (const Sides& sides : rounds) {
            values.push_back(seconds(sides));
        }
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double harvestSeconds = median([](const Sides& s) { return s.harvest.seconds; });
    const double curlSeconds = median([](const Sides& s) { return s.curlSeconds; });
    const Sides& last = rounds.back();
    const auto count = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    const std::uint64_t pages = last.harvest.counts.pagesWritten;
    const std::uint64_t pictures = last.harvest.pictureRequests;
    std::printf(
        "%-6s %2d ms  requests per region %llu (%llu pages + %llu pictures + %llu probes without "
        "listing; goal at most %llu; curl %llu over %llu connection)  median of %d: harvest "
        "%.3f s  curl %.3f s  ratio %.3f\n",
        where, latencyMs, count(last.harvestRequests), count(pages), count(pictures),
        count(last.harvest.counts.pagesWithoutListing), count(RequestGoal(pages, pictures)),
        count(last.curlRequests), count(last.curlConnections), kRounds, harvestSeconds, curlSeconds,
        harvestSeconds / curlSeconds);
}

struct Timed {
    double wall = 0;
    double cpu = 0;
};

struct Round {
    Timed harvest[3]; // connections 1, 2, 4
    Timed curl[2];    // --parallel-max 2, 4
    std::uint64_t requests = 0;
    std::uint64_t pages = 0;
    std::uint64_t pictures = 0;
    std::uint64_t probes = 0;
    std::uint64_t mostAtOnce[3] = {};
};

constexpr std::array kConnections = {1, 2, 4};

// A first harvest of one region into an empty store with each number of connections, then the
// curl tool over the addresses the harvest asked for.
Round ConnectionsRound(sample::ListingService& service, QDate today, const QString& root) {
    Round round;
    QList<QByteArray> addresses;
    for (std::size_t i = 0; i < kConnections.size(); ++i) {
        QTemporaryDir folder(root + QStringLiteral("/region-harvest-XXXXXX"));
        QDir().mkpath(HtmlFolder(folder.path()));
        QDir().mkpath(ImageFolder(folder.path()));
        const modIniFile ini(folder.path());
        ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), service.BaseUrl());
        ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"),
                         QString::number(kConnections[i]));
        const FixedClock clock(QDateTime(today, QTime(12, 0), JapanTimeZone()));
        service.ResetCounters();
        const double cpuBefore = ThreadCpuSeconds();
        const Run run = HarvestOnce(folder.path(), ini, service, clock);
        round.harvest[i] = {run.seconds, ThreadCpuSeconds() - cpuBefore};
        round.mostAtOnce[i] = service.MostAtOnce();
        if (i == 0) {
            round.requests = service.Requests();
            round.pages = run.counts.pagesWritten;
            round.pictures = run.pictureRequests;
            round.probes = run.counts.pagesWithoutListing;
            addresses = LoggedAddresses(service, service.RequestLog());
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const CurlTime curl = CurlParallel(addresses, i == 0 ? 2 : 4);
        round.curl[i] = {curl.wall, curl.cpu};
    }
    return round;
}

void Connections(int latencyMs, QDate today, const QString& root) {
    sample::ServiceOptions options;
    options.today = today;
    options.latencyMs = latencyMs;
    options.horizonDays = 7;
    sample::ListingService service(options);
    if (!service.Start()) {
        return;
    }
    CurlSeconds({(service.BaseUrl() + QStringLiteral("ntv/img/new.gif")).toUtf8()});
    std::vector<Round> rounds;
    for (int round = 0; round < kRounds; ++round) {
        rounds.push_back(ConnectionsRound(service, today, root));
    }
    const auto median = [&rounds](auto pick) {
        std::vector<double> values;
        for (const Round& round : rounds) {
            values.push_back(pick(round));
        }
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const Round& last = rounds.back();
    const auto count = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    std::printf("%2d ms latency, horizon 7: requests per region %llu (%llu pages + %llu pictures + "
                "%llu probes without listing; goal at most %llu)\n",
                latencyMs, count(last.requests), count(last.pages), count(last.pictures),
                count(last.probes), count(RequestGoal(last.pages, last.pictures)));
    double wall[3];
    double cpu[3];
    for (std::size_t i = 0; i < kConnections.size(); ++i) {
        wall[i] = median([i](const Round& r) { return r.harvest[i].wall; });
        cpu[i] = median([i](const Round& r) { return r.harvest[i].cpu; });
    }
    double curlWall[2];
    double curlCpu[2];
    for (std::size_t i = 0; i < 2; ++i) {
        curlWall[i] = median([i](const Round& r) { return r.curl[i].wall; });
        curlCpu[i] = median([i](const Round& r) { return r.curl[i].cpu; });
    }
    // The goals over connections 1, by connections.
    constexpr std::array kGoalOverOne = {1.0, 0.55, 0.30};
    constexpr double kGoalOverCurl = 1.10;
    for (std::size_t i = 0; i < kConnections.size(); ++i) {
        std::printf("  connections %d: %.3f s wall, %.3f s CPU; most at once at the service %llu; "
                    "wall / connections 1 = %.3f",
                    kConnections[i], wall[i], cpu[i], count(last.mostAtOnce[i]), wall[i] / wall[0]);
        if (i > 0) {
            std::printf(" (goal <= %.2f); wall / curl --parallel-max %d (%.3f s wall, %.3f s CPU) "
                        "= %.3f (goal <= %.2f)",
                        kGoalOverOne[i], kConnections[i], curlWall[i - 1], curlCpu[i - 1],
                        wall[i] / curlWall[i - 1], kGoalOverCurl);
        }
        std::printf("\n");
    }
}

struct PeerRound {
    CurlTime harvest;
    CurlTime curl;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The tool and curl share the first CPUs this bench may use (four at most, one left over), the
// service runs on the rest, so that neither peer's work competes with the answers' making.
struct Pinning {
    std::vector<int> peers;
    std::vector<int> service;
};

Pinning SplitCpus() {
    const std::vector<int> allowed = AllowedCpus();
    Pinning pinning;
    const std::size_t peers =
        allowed.size() <= 1 ? allowed.size() : std::min<std::size_t>(4, allowed.size() - 1);
    pinning.peers.assign(allowed.begin(), allowed.begin() + static_cast<std::ptrdiff_t>(peers));
    pinning.service.assign(allowed.begin() + static_cast<std::ptrdiff_t>(peers), allowed.end());
    if (pinning.service.empty()) {
        pinning.service = allowed;
    }
    return pinning;
}

// The harvest alone, in this process on the peers' CPUs, no index: its thread's CPU time, to tell
// the harvest's own part of the tool's from the index's.
Run HarvestAlone(sample::ListingService& service, const Pinning& pinning) {
    const std::vector<int> before = AllowedCpus();
    PinThisThread(pinning.peers);
    QTemporaryDir folder;
    PrepareAllRegions(folder.path(), service.BaseUrl(), 4);
    const Run run =
        HarvestOnce(folder.path(), modIniFile(folder.path()), service, SystemClock(), 0);
    PinThisThread(before);
    return run;
}

// A first harvest of every region as the user runs it: dravolin-harvest as a fresh process into
// an empty store, 4 connections, beside the curl tool fetching the addresses it asked for 4 at a
// time. Rounds alternate which runs first; wall time and the whole process's CPU time (wait4),
// medians, each over curl's.
void AllRegions(int latencyMs, int rounds, double wallGoal, double cpuGoal) {
    constexpr int kAllRegionsConnections = 4;
    const Pinning pinning = SplitCpus();
    const std::vector<int> before = AllowedCpus();
    // The service's threads start from this one and keep its CPUs.
    PinThisThread(pinning.service);
    sample::ServiceOptions options;
    options.today = SystemClock().Today();
    options.latencyMs = latencyMs;
    options.vocabulary = sample::Vocabulary::Realistic;
    sample::ListingService service(options);
    if (!service.Start()) {
        std::fprintf(stderr, "cannot start the sample service\n");
        return;
    }
    PinThisThread(before);
    std::printf("all %d regions, %d ms per answer, %d connections, the realistic vocabulary; the "
                "tool and curl on CPUs %s, the service on %s; median of %d, alternating\n",
                kRegionCount, latencyMs, kAllRegionsConnections, qPrintable(CpuList(pinning.peers)),
                qPrintable(CpuList(pinning.service)), rounds);
    std::fflush(stdout);
    QList<QByteArray> addresses;
    std::uint64_t requests = 0;
    qsizetype listings = 0;
    std::vector<PeerRound> results;
    for (int round = 0; round < rounds; ++round) {
        PeerRound result;
        const auto harvest = [&] {
            QTemporaryDir folder;
            PrepareAllRegions(folder.path(), service.BaseUrl(), kAllRegionsConnections);
            service.ResetCounters();
            result.harvest =
                RunPinned(QStringLiteral(DRAVOLIN_HARVEST_TOOL),
                          {QStringLiteral("--folder"), folder.path(), QStringLiteral("--quiet")},
                          pinning.peers);
            requests = service.Requests();
            listings = QDir(HtmlFolder(folder.path())).entryList(QDir::Files).size();
            addresses = LoggedAddresses(service, service.RequestLog());
        };
        const auto curl = [&] {
            result.curl = CurlParallel(addresses, kAllRegionsConnections, false, pinning.peers);
        };
        // The first round learns the addresses; then each round takes the other order.
        if (round % 2 == 0) {
            harvest();
            curl();
        } else {
            curl();
            harvest();
        }
        if (result.harvest.exitCode != 0 || result.curl.exitCode != 0) {
            std::fprintf(stderr, "round %d: dravolin-harvest exited %d, curl %d\n", round,
                         result.harvest.exitCode, result.curl.exitCode);
        }
        results.push_back(result);
    }
    const auto median = [&results](auto pick) {
        std::vector<double> values;
        for (const PeerRound& result : results) {
            values.push_back(pick(result));
        }
        return Median(values);
    };
    const double wall = median([](const PeerRound& r) { return r.harvest.wall; });
    const double cpu = median([](const PeerRound& r) { return r.harvest.cpu; });
    const double curlWall = median([](const PeerRound& r) { return r.curl.wall; });
    const double curlCpu = median([](const PeerRound& r) { return r.curl.cpu; });
    std::printf("  %llu requests, %lld listings written\n",
                static_cast<unsigned long long>(requests), static_cast<long long>(listings));
    std::printf("  dravolin-harvest: %.3f s wall, %.3f s CPU | curl --parallel-max %d: %.3f s "
                "wall, %.3f s CPU | harvest / curl: wall %.2f (goal <= %.2f), CPU %.2f",
                wall, cpu, kAllRegionsConnections, curlWall, curlCpu, wall / curlWall, wallGoal,
                cpu / curlCpu);
    if (cpuGoal > 0) {
        std::printf(" (goal <= %.2f)", cpuGoal);
    }
    std::printf("\n");
    if (latencyMs == 0) {
        const Run alone = HarvestAlone(service, pinning);
        std::printf("  the harvest alone (in this process, no index; its thread's CPU): %.3f s "
                    "wall, %.3f s CPU; over curl's: wall %.2f, CPU %.2f; the rest of the tool's "
                    "CPU (%.3f s) is mostly the index's\n",
                    alone.seconds, alone.cpuSeconds, alone.seconds / curlWall,
                    alone.cpuSeconds / curlCpu, cpu - alone.cpuSeconds);
    }
    std::fflush(stdout);
}

int RoundsFrom(const QStringList& arguments, int fallback) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--rounds"));
    return at >= 0 && at + 1 < arguments.size() ? std::max(1, arguments[at + 1].toInt()) : fallback;
}

void AllRegionsFigures(const QStringList& arguments) {
    std::printf("\nthe user's path: dravolin-harvest as a process beside the curl tool\n");
    AllRegions(0, RoundsFrom(arguments, 5), 2.0, 3.0);
    AllRegions(50, RoundsFrom(arguments, 3), 1.03, 0);
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    if (arguments.contains(QStringLiteral("all-regions"))) {
        AllRegionsFigures(arguments);
        return 0;
    }
    const QDate today = SystemClock().Today(); // Japan's, as the harvest's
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

    std::printf("\nkeeping the store fresh\n");
    RepeatBesideFirst(today, QDir::tempPath());

    std::printf("\nthe first harvest of a region beside curl fetching the same addresses\n");
    // Every file the store receives is synced to its disk before it is renamed into place: on a
    // disk that costs what curl, writing nothing, never pays; in memory the network alone counts.
    const QString disk = QDir::tempPath();
    const QString memory = QStringLiteral("/dev/shm");
    for (const int latencyMs : {5, 20}) {
        SideBySide(latencyMs, today, disk, "disk");
        if (QFileInfo(memory).isDir()) {
            SideBySide(latencyMs, today, memory, "memory");
        }
    }
    std::printf("\nthe first harvest of a region by connections, beside the curl tool fetching "
                "the same addresses N at a time (median of %d; the harvest's CPU is its thread's, "
                "curl's its process's)\n",
                kRounds);
    for (const int latencyMs : {20, 50}) {
        Connections(latencyMs, today, QDir::tempPath());
    }
    AllRegionsFigures(arguments);
    return 0;
}
