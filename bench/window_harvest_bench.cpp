// Timed tool: one region harvested from the sample service (20 ms per answer, 7 days published)
// by the real window, offscreen, from the click on 取込む to the end of its handler, beside
// dravolin-harvest harvesting the same region from the same service as a process of its own, each
// into a fresh program folder with the default settings. Wall and CPU time of each, and the
// window's over the tool's.
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "cpu_time.h"
#include "sample_service.h"
#include "support/window_services.h"
#include "ui/frmkelbrin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr RegionNumber kTokyo = 8;
constexpr int kRounds = 5;
constexpr int kLatencyMs = 20;
constexpr double kGoal = 1.05;

struct Timed {
    double wall = 0;
    double cpu = 0;
    double harvest = 0; // the tool's own figure for its harvest, without its start and end
    qsizetype listings = 0;
};

qsizetype Listings(const QString& folder) {
    return QDir(HtmlFolder(folder)).entryList(QDir::Files).size();
}

// A program folder whose settings point at the service, with the region in view chosen.
void PrepareFolder(const QString& folder, const sample::ListingService& service) {
    QDir().mkpath(HtmlFolder(folder));
    QDir().mkpath(ImageFolder(folder));
    const modIniFile ini(folder);
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), service.BaseUrl());
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QString::number(kTokyo));
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("windowstate"), QStringLiteral("0"));
}

Timed WindowOnce(const sample::ListingService& service) {
    QTemporaryDir folder;
    PrepareFolder(folder.path(), service);
    WindowServices services{SystemClock().Now()};
    frmKelbrin window(ProgramContext{folder.path(), &services.clock}, services.Services());
    window.Load();
    window.show();
    QCoreApplication::processEvents();
    auto* button = window.findChild<QPushButton*>(QStringLiteral("Command1"));
    QElapsedTimer timer;
    const double cpuBefore = ThreadCpuSeconds();
    timer.start();
    button->click(); // returns once the harvest and its ending are done
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, ThreadCpuSeconds() - cpuBefore, 0,
            Listings(folder.path())};
}

Timed ToolOnce(const sample::ListingService& service) {
    QTemporaryDir folder;
    PrepareFolder(folder.path(), service);
    QProcess tool;
    const double cpuBefore = ChildrenCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    tool.start(QStringLiteral(DRAVOLIN_HARVEST_TOOL),
               {QStringLiteral("--folder"), folder.path(), QStringLiteral("--json")});
    tool.waitForFinished(120'000);
    Timed timed{static_cast<double>(timer.nsecsElapsed()) / 1e9, ChildrenCpuSeconds() - cpuBefore,
                0, Listings(folder.path())};
    const QJsonObject summary = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    timed.harvest = summary.value(QStringLiteral("durationSeconds")).toDouble();
    return timed;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    PrepareOffscreenViews();
    QApplication app(argc, argv);
    sample::ServiceOptions options;
    options.today = SystemClock().Today();
    options.latencyMs = kLatencyMs;
    sample::ListingService service(options);
    if (!service.Start()) {
        std::fprintf(stderr, "cannot start the sample service\n");
        return 1;
    }
    // The window's views and the service's threads warm up before anything is timed.
    WindowOnce(service);
    std::vector<Timed> windows;
    std::vector<Timed> tools;
    for (int round = 0; round < kRounds; ++round) {
        tools.push_back(ToolOnce(service));
        windows.push_back(WindowOnce(service));
    }
    const auto median = [](const std::vector<Timed>& runs, double Timed::*field) {
        std::vector<double> values;
        for (const Timed& run : runs) {
            values.push_back(run.*field);
        }
        return Median(values);
    };
    const double windowWall = median(windows, &Timed::wall);
    const double toolWall = median(tools, &Timed::wall);
    const double toolHarvest = median(tools, &Timed::harvest);
    std::printf("one region, %d ms per answer, default settings, median of %d; listings written: "
                "window %lld, tool %lld\n",
                kLatencyMs, kRounds, static_cast<long long>(windows.back().listings),
                static_cast<long long>(tools.back().listings));
    std::printf("  window, click to end of harvest: %.3f s wall, %.3f s CPU of its thread\n",
                windowWall, median(windows, &Timed::cpu));
    std::printf("  dravolin-harvest, start to exit: %.3f s wall, %.3f s CPU (its harvest alone "
                "%.3f s)\n",
                toolWall, median(tools, &Timed::cpu), toolHarvest);
    std::printf("  window / dravolin-harvest: %.3f (goal <= %.2f); window / the tool's harvest "
                "alone: %.3f\n",
                windowWall / toolWall, kGoal, windowWall / toolHarvest);
    return 0;
}
