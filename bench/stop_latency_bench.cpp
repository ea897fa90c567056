// Timed tool: the real window, offscreen, harvesting from the sample service; a click on 中止
// comes while the harvest only probes (the near dates stored, 200 ms per answer), while the
// service says nothing, or while four transfers wait for answers that take 5 s, and the time from
// the click to the harvest's end is measured.
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/modinifile.h"
#include "sample_service.h"
#include "support/window_services.h"
#include "ui/frmkelbrin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr RegionNumber kTokyo = 8;
constexpr int kRuns = 5;
constexpr int kClickAfterMs = 400;

// Milliseconds from the stop click to the end of the harvest.
double StopOnce(sample::Fault fault, QDate today, int latencyMs, int connections) {
    sample::ServiceOptions options;
    options.today = today;
    options.horizonDays = 1;
    options.latencyMs = latencyMs;
    options.fault = fault;
    sample::ListingService service(options);
    if (!service.Start()) {
        return -1;
    }
    QTemporaryDir folder;
    QDir().mkpath(HtmlFolder(folder.path()));
    QDir().mkpath(ImageFolder(folder.path()));
    for (int day = -1; day <= 1; ++day) {
        for (BandNumber band = 0; band < kBandCount; ++band) {
            QFile file(
                ListingPath(folder.path(), ListingFileName(band, kTokyo, today.addDays(day))));
            if (file.open(QIODevice::WriteOnly)) {
                file.write("<html>stored</html>");
            }
        }
    }
    const modIniFile ini(folder.path());
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), service.BaseUrl());
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QString::number(kTokyo));
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("windowstate"), QStringLiteral("0"));
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"),
                     QString::number(connections));
    // The stored near dates stay as they are: only probes go out.
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("refresh"), QStringLiteral("0"));

    WindowServices services{QDateTime(today, QTime(10, 0), JapanTimeZone())};
    frmKelbrin window(ProgramContext{folder.path(), &services.clock}, services.Services());
    window.Load();
    window.show();
    QCoreApplication::processEvents();
    auto* button = window.findChild<QPushButton*>(QStringLiteral("Command1"));
    QElapsedTimer sinceClick;
    QTimer::singleShot(kClickAfterMs, &window, [&] {
        sinceClick.start();
        button->click();
    });
    button->click();
    return sinceClick.isValid() ? static_cast<double>(sinceClick.nsecsElapsed()) / 1e6 : -1;
}

void Report(const char* label, sample::Fault fault, QDate today, int latencyMs = 20,
            int connections = 2) {
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        times.push_back(StopOnce(fault, today, latencyMs, connections));
    }
    std::sort(times.begin(), times.end());
    std::printf("%-34s median %7.1f ms  max %7.1f ms  (goal 1000 ms; %d runs)\n", label,
                times[times.size() / 2], times.back(), kRuns);
}

} // namespace

int main(int argc, char** argv) {
    PrepareOffscreenViews();
    QApplication app(argc, argv);
    const QDate today = SystemClock().Today(); // Japan's, as the harvest's
    std::printf("stop click to harvest ended, in the window\n");
    // Slow enough answers that the probes still run when the click comes.
    Report("probes only, 200 ms per answer", sample::Fault::None, today, 200);
    Report("silent service", sample::Fault::Silent, today);
    Report("4 connections, 5 s per answer", sample::Fault::None, today, 5000, 4);
    return 0;
}
