// Timed tool: keeping the store fresh as the user does it. One region (the one viewed), the near
// days asked again (refresh = 2), the sample service answering after 20 ms, Url/connections at its
// default: the first harvest into an empty store and a repeat over it, each through the harvest
// button of the real window (offscreen) and through the harvester alone, in the same run. Prints
// wall and CPU time (the window's thread, where the harvest runs; not the index's thread nor the
// sample service's, which run in this process too), the repeat as a ratio to the
// first, the window as a ratio to the harvester alone, and the floor the requests and connections
// set: the requests of the repeat, taken as many at a time as there are connections, one answer's
// latency each, beside the curl tool asking for the same addresses as many at a time. Then the
// same with four connections. Last, when each request of the window's repeat reached the service.
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/settings_table.h"
#include "curl_peer.h"
#include "harvest/region_harvest.h"
#include "sample_service.h"
#include "support/window_services.h"
#include "ui/frmkelbrin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr RegionNumber kTokyo = 8;
constexpr int kLatencyMs = 20;
constexpr int kRounds = 5;

struct Timed {
    double wall = 0;
    double cpu = 0;
    std::uint64_t requests = 0;
    std::uint64_t notModified = 0;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point ended;
};

void PrepareFolder(const QString& folder, const sample::ListingService& service, int connections) {
    QDir().mkpath(HtmlFolder(folder));
    QDir().mkpath(ImageFolder(folder));
    const modIniFile ini(folder);
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"),
                     QString::number(connections));
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), service.BaseUrl());
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("refresh"), QStringLiteral("2"));
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QString::number(kTokyo));
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("windowstate"), QStringLiteral("0"));
}

template <typename Harvest> Timed TimeHarvest(sample::ListingService& service, Harvest harvest) {
    service.ResetCounters();
    QElapsedTimer timer;
    const double cpuBefore = ThreadCpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    timer.start();
    harvest();
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9,
            ThreadCpuSeconds() - cpuBefore,
            service.Requests(),
            service.NotModifiedAnswers(),
            started,
            std::chrono::steady_clock::now()};
}

// The harvester as the tool drives it: no window, no index.
Timed HarvesterOnce(const QString& folder, sample::ListingService& service, const Clock& clock) {
    const modIniFile ini(folder);
    return TimeHarvest(service, [&] {
        http::CurlClient client;
        std::uint8_t stop = 0;
        BandNumber band = 0;
        RegionHarvester harvester(MakeHarvestEnvironment(folder, ini, client, clock, stop, band));
        harvester.HarvestRegion(kTokyo);
    });
}

struct Round {
    Timed harvesterFirst;
    Timed harvesterRepeat;
    Timed windowFirst;
    Timed windowRepeat;
    std::vector<sample::LoggedRequest> repeatLog;
    Timed curl; // the repeat's addresses
};

Round OneRound(sample::ListingService& service, QDate today, int connections) {
    Round round;
    const QDateTime noon(today, QTime(12, 0), JapanTimeZone());
    {
        QTemporaryDir folder;
        PrepareFolder(folder.path(), service, connections);
        const FixedClock clock(noon);
        round.harvesterFirst = HarvesterOnce(folder.path(), service, clock);
        round.harvesterRepeat = HarvesterOnce(folder.path(), service, clock);
    }
    QTemporaryDir folder;
    PrepareFolder(folder.path(), service, connections);
    WindowServices services{noon};
    frmKelbrin window(ProgramContext{folder.path(), &services.clock}, services.Services());
    window.Load();
    window.show();
    static_cast<void>(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    auto* button = window.findChild<QPushButton*>(QStringLiteral("Command1"));
    // The click returns when the harvest has ended and the viewer is back at now.
    round.windowFirst = TimeHarvest(service, [button] { button->click(); });
    QCoreApplication::processEvents();
    round.windowRepeat = TimeHarvest(service, [button] { button->click(); });
    round.repeatLog = service.RequestLog();
    // Plain requests: the near days come whole where the harvest's were answered 304.
    const CurlTime curl =
        CurlParallel(LoggedAddresses(service, round.repeatLog), connections, true);
    round.curl.wall = curl.wall;
    round.curl.cpu = curl.cpu;
    return round;
}

double Median(const std::vector<Round>& rounds, double (*pick)(const Round&)) {
    std::vector<double> values;
    for (const Round& round : rounds) {
        values.push_back(pick(round));
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const std::vector<Round>& rounds, int connections, bool timeline) {
    std::printf("\none region, refresh = 2, %d ms per answer, connections %d; median of %d rounds; "
                "CPU is the harvesting thread's\n",
                kLatencyMs, connections, kRounds);
    struct Row {
        const char* what;
        double (*wall)(const Round&);
        double (*cpu)(const Round&);
        double (*requests)(const Round&);
    };
    const Row rows[] = {
        {"window, first harvest", [](const Round& r) { return r.windowFirst.wall; },
         [](const Round& r) { return r.windowFirst.cpu; },
         [](const Round& r) { return static_cast<double>(r.windowFirst.requests); }},
        {"window, repeat", [](const Round& r) { return r.windowRepeat.wall; },
         [](const Round& r) { return r.windowRepeat.cpu; },
         [](const Round& r) { return static_cast<double>(r.windowRepeat.requests); }},
        {"harvester, first harvest", [](const Round& r) { return r.harvesterFirst.wall; },
         [](const Round& r) { return r.harvesterFirst.cpu; },
         [](const Round& r) { return static_cast<double>(r.harvesterFirst.requests); }},
        {"harvester, repeat", [](const Round& r) { return r.harvesterRepeat.wall; },
         [](const Round& r) { return r.harvesterRepeat.cpu; },
         [](const Round& r) { return static_cast<double>(r.harvesterRepeat.requests); }},
    };
    double wall[4];
    double cpu[4];
    for (std::size_t i = 0; i < 4; ++i) {
        wall[i] = Median(rounds, rows[i].wall);
        cpu[i] = Median(rounds, rows[i].cpu);
        std::printf("  %-26s %.3f s wall  %.3f s CPU  %3.0f requests\n", rows[i].what, wall[i],
                    cpu[i], Median(rounds, rows[i].requests));
    }
    const double curlWall = Median(rounds, [](const Round& r) { return r.curl.wall; });
    const double curlCpu = Median(rounds, [](const Round& r) { return r.curl.cpu; });
    std::printf("  %-26s %.3f s wall  %.3f s CPU (its process)\n", "curl, the repeat's requests",
                curlWall, curlCpu);
    const Round& last = rounds.back();
    const double floor = std::ceil(static_cast<double>(last.windowRepeat.requests) / connections) *
                         kLatencyMs / 1000.0;
    std::printf("repeat / first: window wall %.3f CPU %.3f; harvester wall %.3f CPU %.3f "
                "(goal <= 0.1)\n",
                wall[1] / wall[0], cpu[1] / cpu[0], wall[3] / wall[2], cpu[3] / cpu[2]);
    std::printf("window / harvester: first wall %.3f CPU %.3f; repeat wall %.3f CPU %.3f\n",
                wall[0] / wall[2], cpu[0] / cpu[2], wall[1] / wall[3], cpu[1] / cpu[3]);
    std::printf("repeat / curl over the same addresses %d at a time: window wall %.3f, harvester "
                "wall %.3f\n",
                connections, wall[1] / curlWall, wall[3] / curlWall);
    std::printf("floor of the repeat: %llu requests (%llu answered 304), %d at a time, %d ms each "
                "= %.3f s; as a ratio to the window's first harvest %.3f; window repeat / floor "
                "%.3f\n",
                static_cast<unsigned long long>(last.windowRepeat.requests),
                static_cast<unsigned long long>(last.windowRepeat.notModified), connections,
                kLatencyMs, floor, floor / wall[0], wall[1] / floor);
    if (!timeline || last.repeatLog.empty()) {
        return;
    }
    // What is not the network: before the first request reaches the service, and after the
    // last answer (its latency on from its start) until the click returns.
    const auto ms = [](auto duration) {
        return std::chrono::duration<double, std::milli>(duration).count();
    };
    const auto lastAnswer = last.repeatLog.back().start + std::chrono::milliseconds(kLatencyMs);
    std::printf("the last window repeat: %.1f ms from the click to the first request, %.1f ms "
                "from the last answer to the click's return; its requests, ms after the click:\n",
                ms(last.repeatLog.front().start - last.windowRepeat.started),
                ms(last.windowRepeat.ended - lastAnswer));
    for (const sample::LoggedRequest& request : last.repeatLog) {
        std::printf("  %6.1f  %s\n", ms(request.start - last.windowRepeat.started),
                    request.path.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    PrepareOffscreenViews();
    QApplication app(argc, argv);
    const QDate today = SystemClock().Today(); // Japan's, as the harvest's
    sample::ServiceOptions options;
    options.today = today;
    options.latencyMs = kLatencyMs;
    sample::ListingService service(options);
    if (!service.Start()) {
        std::fprintf(stderr, "cannot start the sample service\n");
        return 1;
    }
    const int standard = SettingDefaultNumber(Setting::UrlConnections);
    // The default is what the figures are judged at; four, the most allowed, shows how the floor
    // moves with the connections.
    for (const int connections : {standard, http::kMostConnections}) {
        std::vector<Round> rounds;
        for (int round = 0; round < kRounds; ++round) {
            rounds.push_back(OneRound(service, today, connections));
        }
        Report(rounds, connections, connections == standard);
    }
    return 0;
}
