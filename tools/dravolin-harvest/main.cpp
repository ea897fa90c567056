// Harvests the store of a program folder without a window, for cron jobs and systemd timers.
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "harvest/region_harvest.h"
#include "platform/http_client.h"
#include "platform/instance_lock.h"
#include "store/listing_files.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <signal.h>

namespace {

volatile std::sig_atomic_t g_signalled = 0;

void OnSignal(int) {
    g_signalled = 1;
}

void Print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PrintError(const QString& line) {
    std::fputs(line.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dravolin-harvest"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVOLIN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Harvests the listings of the chosen regions into a program folder."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption folderOption(
        QStringLiteral("folder"),
        QStringLiteral("Program folder to harvest into (default: the program's own)."),
        QStringLiteral("DIR"));
    parser.addOption(folderOption);
    parser.process(app);

    const QString folder = parser.isSet(folderOption)
                               ? QDir(parser.value(folderOption)).absolutePath()
                               : ResolveProgramFolder(QCoreApplication::applicationDirPath());
    if (!QDir(folder).exists()) {
        PrintError(QStringLiteral("dravolin-harvest: no such folder: ") + folder);
        return 2;
    }

    InstanceLock lock(folder, InstanceLock::Role::Harvest);
    switch (lock.TryAcquire()) {
    case InstanceLock::Result::Acquired:
        break;
    case InstanceLock::Result::HeldByWindow:
        PrintError(QStringLiteral("dravolin-harvest: Dravolin is running on ") + folder +
                   QStringLiteral("; close it first."));
        return 3;
    case InstanceLock::Result::HeldByHarvest:
        PrintError(QStringLiteral("dravolin-harvest: another harvest is running on ") + folder);
        return 3;
    case InstanceLock::Result::Failed:
        PrintError(QStringLiteral("dravolin-harvest: cannot take the lock in ") + folder);
        return 3;
    }

    const SystemClock clock;
    RemoveLeftoverTemporaries(folder, modIniFile(folder).IniFilePath(), clock.Now());
    const modIniFile ini(folder);
    if (ini.FileState() == IniFileState::Unreadable) {
        PrintError(QStringLiteral("dravolin-harvest: ") + QString::fromUtf8(kUnreadableIniMessage));
    }
    const RegionNumber viewed = PlaceFromStored(ReadSettingInt(ini, Setting::Place));
    if (viewed == 0) {
        Print(QStringLiteral("まず地域を指定してください"));
        return 2;
    }
    const StoreCounts folders = CreateStoreFolders(folder);
    if (folders.Failed()) {
        // The harvest still runs: its writes fail and are counted, as in the window.
        PrintError(QStringLiteral("dravolin-harvest: cannot create ") + folders.firstFailedPath +
                   QStringLiteral(": ") + folders.firstFailure);
    }

    // A stop from the terminal, systemd or a hang-up ends the harvest as the window's stop does.
    for (const int stopSignal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(stopSignal, &action, nullptr);
    }

    http::CurlClient client;
    std::uint8_t stopRequested = 0;
    BandNumber bandNo = 0;
    const auto noticeSignal = [&stopRequested] {
        if (g_signalled != 0) {
            stopRequested = 1;
        }
    };
    // Also what a transfer asks while it waits, so a signal gives up the probe in hand at once.
    client.SetIdleCallback(noticeSignal);

    HarvestEnvironment environment =
        MakeHarvestEnvironment(folder, ini, client, clock, stopRequested, bandNo);
    environment.status = [&noticeSignal](const QString& text) {
        noticeSignal();
        QString line = text;
        Print(line.replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    };
    environment.yield = noticeSignal;

    QElapsedTimer elapsed;
    elapsed.start();
    RegionHarvester harvester(environment);
    harvester.HarvestRegions(viewed);

    const HarvestCounts& counts = harvester.Counts();
    const http::TransferStats& stats = client.Stats();
    Print(QStringLiteral("pages written: %1, skipped as existing: %2, without listing: %3, "
                         "failed fetches: %4, failed writes: %5, pictures: %6 (failed %7, "
                         "skipped %8), bytes received: %9, requests: %10, seconds: %11")
              .arg(counts.pagesWritten)
              .arg(counts.pagesSkippedExisting)
              .arg(counts.pagesWithoutListing)
              .arg(counts.failedFetches)
              .arg(counts.failedWrites)
              .arg(counts.picturesStored)
              .arg(counts.picturesFailed)
              .arg(counts.picturesSkipped)
              .arg(stats.bytesReceived)
              .arg(stats.requests)
              .arg(static_cast<double>(elapsed.elapsed()) / 1000.0, 0, 'f', 1));
    if (counts.failedWrites != 0) {
        PrintError(QStringLiteral("dravolin-harvest: cannot write ") + counts.firstFailedWrite +
                   QStringLiteral(": ") + counts.firstFailedWriteReason);
    }
    if (stopRequested != 0) {
        Print(QStringLiteral("stopped before the end"));
        return 130;
    }
    if (harvester.ServiceSilent()) {
        Print(ServiceSilentMessage(ListingBase(ini)));
        return 1;
    }
    // Unattended runs need to hear of pages that could not be had, not just of a crash.
    return counts.failedWrites == 0 && counts.failedFetches == 0 ? 0 : 1;
}
