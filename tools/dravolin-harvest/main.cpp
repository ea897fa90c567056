// Harvests the store of a program folder without a window, for cron jobs and systemd timers.
// Results go to standard output, errors and warnings to standard error; one exit code an outcome
// (harvest/harvest_exit.h).
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/posix/terminal_charset.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "core/version_text.h"
#include "harvest/export_sequence.h"
#include "harvest/harvest_exit.h"
#include "harvest/harvest_summary.h"
#include "harvest/region_harvest.h"
#include "harvest_report.h"
#include "index/guide_export.h"
#include "index/index_writer.h"
#include "index/search_output.h"
#include "index/store_index.h"
#include "index/watch_words.h"
#include "platform/command_line.h"
#include "platform/http_client.h"
#include "platform/instance_channel.h"
#include "platform/instance_lock.h"
#include "platform/japanese_locale.h"
#include "store/listing_files.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <csignal>
#include <optional>
#include <signal.h>
#include <variant>

namespace {

volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int signalNumber) {
    g_signal = signalNumber;
}

const QString kUsage = QStringLiteral(
    "使い方: dravolin-harvest [--folder フォルダ] [--regions 地域,...] [--region-in-view 地域]\n"
    "                         [--quiet | --json]");

// Written here rather than by the parser: Qt's Japanese catalogue lacks the help option's own
// description, and a session without the catalogue would read English.
QString HelpText() {
    return kUsage +
           QStringLiteral("\n"
                          "選んだ地域の番組表をプログラムフォルダに取り込みます。\n"
                          "\n"
                          "  --folder フォルダ  取り込むプログラムフォルダ"
                          "(省略時は既定のプログラムフォルダ)\n"
                          "  --regions 地域,...  取り込む地域を「取込み地域」として設定に書きます\n"
                          "                     (tokyo のような地域コードか 1〜47 の番号。\n"
                          "                     表示中の地域がなければ最初の地域がそれになります)\n"
                          "  --region-in-view 地域  表示中の地域を設定に書きます\n"
                          "  -q, --quiet        まとめと誤りだけを表示します\n"
                          "  --json             まとめを JSON で表示します\n"
                          "  -h, --help         この説明を表示します\n"
                          "  -V, --version      版を表示します\n"
                          "\n"
                          "終了コード: 0 すべて取得、1 一部の失敗、2 使い方の誤り、"
                          "3 使用中、4 フォルダが使えない、5 地域が未指定、"
                          "6 サービスの応答なし、7 ページの形式不明、8 待ち時間が長すぎる、"
                          "9 受信量の上限");
}

// A command line that cannot be run: the reason and the usage on stderr, nothing on stdout, not
// even for --json: a refused command line has no output mode agreed.
int UsageError(const QString& why) {
    PrintError(QStringLiteral("dravolin-harvest: ") + why);
    PrintError(kUsage);
    return ExitCode(HarvestExit::Usage);
}

struct Options {
    QString folder; // empty: the default program folder
    OutputMode mode = OutputMode::Lines;
    QList<RegionNumber> regions;   // --regions, in the order given; empty when not given
    RegionNumber regionInView = 0; // --region-in-view; 0 when not given
};

// The options, or the exit code when the command line is answered (help, version) or refused.
std::variant<Options, int> ParseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption helpOption(
        QStringList{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("help-all")});
    const QCommandLineOption versionOption(
        QStringList{QStringLiteral("V"), QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption folderOption(QStringLiteral("folder"), QString(),
                                          QStringLiteral("フォルダ"));
    const QCommandLineOption quietOption(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
    const QCommandLineOption jsonOption(QStringLiteral("json"));
    const QCommandLineOption regionsOption(QStringLiteral("regions"), QString(),
                                           QStringLiteral("地域"));
    const QCommandLineOption regionInViewOption(QStringLiteral("region-in-view"), QString(),
                                                QStringLiteral("地域"));
    parser.addOptions({helpOption, versionOption, folderOption, quietOption, jsonOption,
                       regionsOption, regionInViewOption});
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            return UsageError(QStringLiteral("そのオプションはありません: ") +
                              OptionAsTyped(arguments, unknown.constFirst()));
        }
        for (const QString& valued : {QStringLiteral("--folder"), QStringLiteral("--regions"),
                                      QStringLiteral("--region-in-view")}) {
            if (arguments.constLast() == valued) {
                return UsageError(valued +
                                  (valued == u"--folder"
                                       ? QStringLiteral(" のあとにフォルダを指定してください")
                                       : QStringLiteral(" のあとに地域を指定してください")));
            }
        }
        return UsageError(parser.errorText());
    }
    // A stray word is most likely a folder given without --folder: harvesting the default
    // store instead would be the wrong store.
    if (!parser.positionalArguments().isEmpty()) {
        return UsageError(QStringLiteral("余分な引数があります: ") +
                          parser.positionalArguments().join(u' '));
    }
    if (parser.isSet(helpOption)) {
        Print(HelpText());
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::fputs(posix::ToTerminalCharset(VersionText("dravolin-harvest")).c_str(), stdout);
        return 0;
    }
    if (parser.isSet(quietOption) && parser.isSet(jsonOption)) {
        return UsageError(QStringLiteral("--quiet と --json は同時に指定できません"));
    }
    Options options;
    if (parser.isSet(folderOption)) {
        options.folder = QDir(FolderFromTerminal(parser.value(folderOption))).absolutePath();
    }
    if (parser.isSet(regionsOption)) {
        for (const QString& named : parser.value(regionsOption).split(u',', Qt::SkipEmptyParts)) {
            const std::optional<RegionNumber> region = RegionFromArgument(named.trimmed());
            if (!region) {
                return UsageError(QStringLiteral("その地域はありません: ") + named);
            }
            if (!options.regions.contains(*region)) {
                options.regions.append(*region);
            }
        }
        if (options.regions.isEmpty()) {
            return UsageError(QStringLiteral("--regions のあとに地域を指定してください"));
        }
    }
    if (parser.isSet(regionInViewOption)) {
        const std::optional<RegionNumber> region =
            RegionFromArgument(parser.value(regionInViewOption));
        if (!region) {
            return UsageError(QStringLiteral("その地域はありません: ") +
                              parser.value(regionInViewOption));
        }
        options.regionInView = *region;
    }
    options.mode = parser.isSet(jsonOption)    ? OutputMode::Json
                   : parser.isSet(quietOption) ? OutputMode::Quiet
                                               : OutputMode::Lines;
    return options;
}

// The hits of the watch words in the listings this harvest wrote; nothing without watch words.
std::optional<WatchReport> NewWatchHits(StoreIndex& index, const modIniFile& ini,
                                        const QSet<QString>& written) {
    const QStringList words = ReadWatchWords(ini);
    if (words.isEmpty() || !index.IsOpen()) {
        return std::nullopt;
    }
    const QList<WatchHits> found =
        FindWatchHits(index, words, written, std::numeric_limits<qsizetype>::max());
    return WatchReport{WatchHitLines(found), WatchHitsJson(found)};
}

// A window that ran the harvest names the listings it wrote anew; their watch hits are counted
// here, in the index the window keeps, as after a harvest of this tool's own.
std::optional<WatchReport> HandedOverWatchHits(const QString& folder, const QJsonObject& message) {
    const modIniFile ini(folder);
    if (!message.contains(QStringLiteral("written")) || ReadWatchWords(ini).isEmpty()) {
        return std::nullopt;
    }
    QSet<QString> written;
    for (const QJsonValue name : message.value(QStringLiteral("written")).toArray()) {
        written.insert(name.toString());
    }
    StoreIndex index(folder);
    if (!index.Open()) {
        PrintError(QStringLiteral("dravolin-harvest: 索引を開けません: ") + index.Path());
        return std::nullopt;
    }
    return NewWatchHits(index, ini, written);
}

void CatchStopSignals() {
    for (const int stopSignal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(stopSignal, &action, nullptr);
    }
}

// The harvest in this process, while it holds the folder.
int HarvestHere(const QString& folder, const modIniFile& ini, RegionNumber viewed,
                HarvestReport& report) {
    const StoreCounts folders = CreateStoreFolders(folder);
    if (folders.failures.Any()) {
        // The harvest still runs: its writes fail and are counted, as in the window.
        PrintError(QStringLiteral("dravolin-harvest: ") + folders.failures.firstPath +
                   QStringLiteral(" を作れません: ") + folders.failures.firstReason);
    }

    const SystemClock clock;
    http::CurlClient client;
    std::uint8_t stopRequested = 0;
    BandNumber bandNo = 0;
    const auto noticeSignal = [&stopRequested] {
        if (g_signal != 0) {
            stopRequested = 1;
        }
    };
    // Also what a transfer asks while it waits, so a signal gives up the probe in hand at once.
    client.SetIdleCallback(noticeSignal);

    HarvestSummary summary;
    HarvestEnvironment environment =
        MakeHarvestEnvironment(folder, ini, client, clock, stopRequested, bandNo);
    environment.status = [&noticeSignal, &summary, &report](const QString& text) {
        noticeSignal();
        summary.Status(text);
        report.Status(text);
    };
    environment.yield = noticeSignal;
    // The index learns of every listing written; a folder without one still harvests.
    StoreIndex index(folder);
    if (!index.Open() || !index.SyncAll()) {
        PrintError(QStringLiteral("dravolin-harvest: 索引を最新にできません: ") + index.Path());
    }
    // Each listing written goes into the index on a thread of its own while the harvest goes on.
    IndexWriter feed(folder);
    QSet<QString> written;
    environment.listingWritten = [&feed, &written](const QString& name) {
        written.insert(name);
        feed.FileWritten(name);
    };
    const RegionHarvester* running = nullptr;
    environment.progress = [&running, &summary, &report](RegionNumber region, std::uint64_t) {
        summary.Progress(region, running->Counts());
        const HarvestCounts& counts = summary.Regions().constLast().counts;
        report.Progress(region, counts.pagesVisited + counts.pagesPastHorizon);
    };
    QElapsedTimer elapsed;
    elapsed.start();
    RegionHarvester harvester(environment);
    running = &harvester;
    harvester.HarvestRegions(viewed);
    if (feed.IsOpen() && !feed.Finish()) {
        PrintError(QStringLiteral("dravolin-harvest: 索引を最新にできません: ") + index.Path());
    }
    // The guide files the settings name follow what is stored now; one not written is a write
    // that failed.
    HarvestCounts counts = harvester.Counts();
    WriteSettingsGuides(folder, viewed, clock.Now(), ChangedHourSequence(folder),
                        counts.failedWrites);
    summary.Finish(counts, client.Stats(), harvester.Ending(), harvester.EndingMessage(),
                   static_cast<double>(elapsed.elapsed()) / 1000.0);
    return report.Finish(summary, g_signal, NewWatchHits(index, ini, written));
}

// The window holds the folder: it runs the harvest as its harvest button would (or lets the
// running one finish), and this tool prints what it hears, as if it ran the harvest itself.
int HandOverToWindow(const QString& folder, OutputMode mode) {
    InstanceClient window;
    if (!window.Connect(folder, 2000) ||
        !window.Send({{QStringLiteral("ask"), QStringLiteral("harvest")}}, 2000)) {
        return RefuseHarvest(mode, ExitCode(HarvestExit::Busy),
                             QStringLiteral("Dravolin が ") + folder +
                                 QStringLiteral(" を使っています。先に閉じてください。"));
    }
    const std::optional<QJsonObject> answer = window.Receive(10000);
    const QString answered =
        answer ? answer->value(QStringLiteral("answer")).toString() : QString();
    if (answered == u"no-region") {
        return RefuseHarvest(mode, ExitCode(HarvestExit::NoRegion),
                             QStringLiteral("まず地域を指定してください"));
    }
    if (answered != u"taken") {
        return RefuseHarvest(
            mode, ExitCode(HarvestExit::Busy),
            QStringLiteral("Dravolin が ") + folder +
                QStringLiteral(" でダイアログを開いているため、取込みを引き受けられません"));
    }
    QList<RegionNumber> regions;
    for (const QJsonValue region : answer->value(QStringLiteral("regions")).toArray()) {
        regions.append(static_cast<RegionNumber>(region.toInt()));
    }
    HarvestReport report(mode, regions, answer->value(QStringLiteral("pagesPerRegion")).toInt());
    // After a stop signal the window is asked to stop the harvest it took; its summary still
    // comes, once the page in hand is written (well within this bound).
    constexpr qint64 kSummaryAfterStopMs = 45000;
    QElapsedTimer sinceStop;
    while (!sinceStop.isValid() || sinceStop.elapsed() < kSummaryAfterStopMs) {
        if (g_signal != 0 && !sinceStop.isValid()) {
            sinceStop.start();
            window.Send({{QStringLiteral("ask"), QStringLiteral("stop")}}, 2000);
        }
        const std::optional<QJsonObject> message = window.Receive(200);
        if (!message) {
            if (window.TimedOut()) {
                continue;
            }
            return RefuseHarvest(mode, ExitCode(HarvestExit::SomeFailed),
                                 QStringLiteral("Dravolin が取込みの途中で終わりました"));
        }
        if (message->contains(QStringLiteral("status"))) {
            report.Status(message->value(QStringLiteral("status")).toString());
        } else if (message->contains(QStringLiteral("progress"))) {
            const QJsonObject progress = message->value(QStringLiteral("progress")).toObject();
            report.Progress(
                static_cast<RegionNumber>(progress.value(QStringLiteral("region")).toInt()),
                static_cast<std::uint64_t>(progress.value(QStringLiteral("visited")).toInteger()));
        } else if (message->contains(QStringLiteral("summary"))) {
            return report.Finish(
                HarvestSummary::FromJson(message->value(QStringLiteral("summary")).toObject()),
                g_signal, HandedOverWatchHits(folder, *message));
        } else if (message->value(QStringLiteral("answer")).toString() == u"busy") {
            return RefuseHarvest(mode, ExitCode(HarvestExit::Busy),
                                 QStringLiteral("Dravolin が ") + folder +
                                     QStringLiteral(" で取込みを引き受けられませんでした"));
        }
    }
    return RefuseHarvest(mode, ExitCode(HarvestExit::SomeFailed),
                         QStringLiteral("途中で中止しました (Dravolin からまとめが届きません)"));
}

// --regions and --region-in-view, written as the region selection dialog and the region list
// would: every region's choice, and the region in view (the first region chosen when none is in
// view yet). False when a write failed.
bool WriteRegionChoice(const modIniFile& ini, const Options& options) {
    bool written = true;
    if (!options.regions.isEmpty()) {
        for (RegionNumber region = 1; region <= kRegionCount; ++region) {
            written =
                WriteRegionChosen(ini, region, options.regions.contains(region)) != 0 && written;
        }
    }
    RegionNumber inView = options.regionInView;
    if (inView == 0 && !options.regions.isEmpty() &&
        PlaceFromStored(ReadSettingInt(ini, Setting::Place)) == 0) {
        inView = options.regions.constFirst();
    }
    if (inView != 0) {
        written = WriteSetting(ini, Setting::Place, inView) != 0 && written;
    }
    return written;
}

int Run(const QStringList& arguments) {
    const std::variant<Options, int> parsed = ParseArguments(arguments);
    if (const int* answered = std::get_if<int>(&parsed)) {
        return *answered;
    }
    const Options& options = std::get<Options>(parsed);
    const OutputMode mode = options.mode;
    QString folder = options.folder;
    if (folder.isEmpty()) {
        // The default folder is made as the window makes it, so a timer on an account that never
        // opened the window harvests. A folder named on the command line must exist: a typing
        // slip should not become a new store.
        folder = ResolveProgramFolder(QCoreApplication::applicationDirPath());
        if (!QDir().mkpath(folder)) {
            return RefuseHarvest(mode, ExitCode(HarvestExit::FolderUnusable),
                                 QStringLiteral("プログラムフォルダを作れません: ") + folder);
        }
    }
    if (!QFileInfo(folder).isDir()) {
        return RefuseHarvest(mode, ExitCode(HarvestExit::FolderUnusable),
                             QStringLiteral("フォルダがありません: ") + folder);
    }
    const bool choosesRegions = !options.regions.isEmpty() || options.regionInView != 0;

    InstanceLock lock(folder, InstanceLock::Role::Harvest);
    switch (lock.TryAcquire()) {
    case InstanceLock::Result::Acquired:
        break;
    case InstanceLock::Result::HeldByWindow:
        if (choosesRegions) {
            // The window keeps the region in view and writes it back when it closes.
            return RefuseHarvest(mode, ExitCode(HarvestExit::Busy),
                                 QStringLiteral("Dravolin が ") + folder +
                                     QStringLiteral(" を使っている間は地域を変えられません。"
                                                    "窓の「取込み地域」で選んでください"));
        }
        CatchStopSignals();
        return HandOverToWindow(folder, mode);
    case InstanceLock::Result::HeldByHarvest:
        return RefuseHarvest(mode, ExitCode(HarvestExit::Busy),
                             folder + QStringLiteral(" では別の取込みが動いています"));
    case InstanceLock::Result::Failed:
        return RefuseHarvest(mode, ExitCode(HarvestExit::FolderUnusable),
                             folder + QStringLiteral(" に書き込めないため使えません"));
    }

    RemoveLeftoverTemporaries(folder, modIniFile(folder).IniFilePath(), SystemClock().Now());
    const modIniFile ini(folder);
    if (ini.FileState() == IniFileState::Unreadable) {
        PrintError(QStringLiteral("dravolin-harvest: ") + QString::fromUtf8(kUnreadableIniMessage));
    }
    if (choosesRegions && !WriteRegionChoice(ini, options)) {
        return RefuseHarvest(mode, ExitCode(HarvestExit::FolderUnusable),
                             QStringLiteral("地域を設定ファイルに書き込めません: ") +
                                 ini.IniFilePath());
    }
    const RegionNumber viewed = PlaceFromStored(ReadSettingInt(ini, Setting::Place));
    if (viewed == 0) {
        return RefuseHarvest(
            mode, ExitCode(HarvestExit::NoRegion),
            QStringLiteral("まず地域を指定してください (--regions tokyo のように)"));
    }
    // A stop from the terminal, systemd or a hang-up ends the harvest as the window's stop does.
    CatchStopSignals();
    HarvestReport report(options.mode, RegionHarvester::RegionsToHarvest(ini, viewed),
                         RegionHarvester::HarvestDays(ini) * kBandCount);
    return HarvestHere(folder, ini, viewed, report);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dravolin-harvest"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVOLIN_VERSION));
    // Qt's own texts (the parser's messages among them) read Japanese in a C locale too.
    UseJapaneseLocale();
    InstallQtJapaneseCatalogue(QStringLiteral("qtbase"));

    const int code = Run(TerminalArguments(argc, argv));
    // Everything is cleaned up (the lock released, temporaries gone): now end by the signal that
    // stopped the harvest, so a shell loop or systemd sees a stop, not a failure.
    if (g_signal != 0) {
        const int stopSignal = g_signal;
        std::signal(stopSignal, SIG_DFL);
        std::raise(stopSignal);
    }
    return code;
}
