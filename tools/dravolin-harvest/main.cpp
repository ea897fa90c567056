// Harvests the store of a program folder without a window, for cron jobs and systemd timers.
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "harvest/region_harvest.h"
#include "platform/http_client.h"
#include "platform/instance_lock.h"
#include "platform/japanese_locale.h"
#include "store/listing_files.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <optional>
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

// Written here rather than by the parser: Qt's Japanese catalogue lacks the help option's own
// description, and a session without the catalogue would read English.
QString HelpText() {
    return QStringLiteral("使い方: dravolin-harvest [--folder フォルダ]\n"
                          "選んだ地域の番組表をプログラムフォルダに取り込みます。\n"
                          "\n"
                          "  --folder フォルダ  取り込むプログラムフォルダ"
                          "(省略時はこのプログラムのフォルダ)\n"
                          "  -h, --help         この説明を表示します\n"
                          "  -v, --version      版を表示します");
}

// Parses the command line; one that cannot be run is refused on stderr with exit code 1, as Qt's
// parser itself would.
std::optional<int> RefusedArguments(QCommandLineParser& parser) {
    if (parser.parse(QCoreApplication::arguments())) {
        return std::nullopt;
    }
    const QStringList unknown = parser.unknownOptionNames();
    QString why;
    if (!unknown.isEmpty()) {
        why = QStringLiteral("そのオプションはありません: ") + unknown.join(QStringLiteral(", "));
    } else if (QCoreApplication::arguments().constLast() == u"--folder") {
        why = QStringLiteral("--folder のあとにフォルダを指定してください");
    } else {
        why = parser.errorText();
    }
    PrintError(QStringLiteral("dravolin-harvest: ") + why);
    PrintError(QStringLiteral("使い方は dravolin-harvest --help で表示されます"));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dravolin-harvest"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVOLIN_VERSION));

    // Qt's own texts (the parser's messages among them) read Japanese in a C locale too.
    UseJapaneseLocale();
    InstallQtJapaneseCatalogue(QStringLiteral("qtbase"));

    QCommandLineParser parser;
    const QCommandLineOption helpOption(
        QStringList{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("help-all")});
    const QCommandLineOption versionOption(
        QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption folderOption(QStringLiteral("folder"), QString(),
                                          QStringLiteral("フォルダ"));
    parser.addOptions({helpOption, versionOption, folderOption});
    if (const std::optional<int> refused = RefusedArguments(parser)) {
        return *refused;
    }
    if (parser.isSet(helpOption)) {
        Print(HelpText());
        return 0;
    }
    if (parser.isSet(versionOption)) {
        Print(QStringLiteral("dravolin-harvest ") + QCoreApplication::applicationVersion());
        return 0;
    }

    const QString folder = parser.isSet(folderOption)
                               ? QDir(parser.value(folderOption)).absolutePath()
                               : ResolveProgramFolder(QCoreApplication::applicationDirPath());
    if (!QDir(folder).exists()) {
        PrintError(QStringLiteral("dravolin-harvest: フォルダがありません: ") + folder);
        return 2;
    }

    InstanceLock lock(folder, InstanceLock::Role::Harvest);
    switch (lock.TryAcquire()) {
    case InstanceLock::Result::Acquired:
        break;
    case InstanceLock::Result::HeldByWindow:
        PrintError(QStringLiteral("dravolin-harvest: Dravolin が ") + folder +
                   QStringLiteral(" を使っています。先に閉じてください。"));
        return 3;
    case InstanceLock::Result::HeldByHarvest:
        PrintError(QStringLiteral("dravolin-harvest: ") + folder +
                   QStringLiteral(" では別の取込みが動いています"));
        return 3;
    case InstanceLock::Result::Failed:
        PrintError(QStringLiteral("dravolin-harvest: ") + folder +
                   QStringLiteral(" を使用中にできません"));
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
    if (folders.failures.Any()) {
        // The harvest still runs: its writes fail and are counted, as in the window.
        PrintError(QStringLiteral("dravolin-harvest: ") + folders.failures.firstPath +
                   QStringLiteral(" を作れません: ") + folders.failures.firstReason);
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
    Print(QStringLiteral("書き込んだページ: %1、既にあって飛ばしたページ: %2、番組表のないページ: "
                         "%3、取得の失敗: %4、書き込みの失敗: %5、画像: %6 (失敗 %7、飛ばした画像 "
                         "%8)、受信バイト数: %9、要求数: %10、秒数: %11")
              .arg(counts.pagesWritten)
              .arg(counts.pagesSkippedExisting)
              .arg(counts.pagesWithoutListing)
              .arg(counts.failedFetches)
              .arg(counts.failedWrites.count)
              .arg(counts.picturesStored)
              .arg(counts.picturesFailed)
              .arg(counts.picturesSkipped)
              .arg(stats.bytesReceived)
              .arg(stats.requests)
              .arg(static_cast<double>(elapsed.elapsed()) / 1000.0, 0, 'f', 1));
    if (counts.failedWrites.Any()) {
        PrintError(QStringLiteral("dravolin-harvest: ") + counts.failedWrites.firstPath +
                   QStringLiteral(" に書き込めません: ") + counts.failedWrites.firstReason);
    }
    const HarvestEnding ending = harvester.Ending();
    if (ending == HarvestEnding::Stopped) {
        Print(QStringLiteral("途中で中止しました"));
    }
    const QString message = harvester.EndingMessage();
    if (!message.isEmpty()) {
        PrintError(QStringLiteral("dravolin-harvest: ") + message);
    }
    return HarvestExitCode(ending, counts);
}
