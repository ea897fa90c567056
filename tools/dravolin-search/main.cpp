// Searches the stored listings of a program folder from the command line.
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/posix/terminal_charset.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "core/version_text.h"
#include "index/search_output.h"
#include "index/store_index.h"
#include "platform/command_line.h"
#include "platform/japanese_locale.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <optional>

namespace {

// Also what --help and --version return, since both end well without searching.
constexpr int kHits = 0;
constexpr int kNoHits = 1;
// Any error, a usage error or not.
constexpr int kError = 2;

// Adds the line break itself, so callers pass a bare line. The converted bytes are a temporary
// that lives until the end of the statement, long enough for fputs.
void Print(const QString& line) {
    std::fputs(ToTerminal(line).constData(), stdout);
    std::fputc('\n', stdout);
}

// Puts the program's name in front, so callers pass just the message. Standard error keeps notes
// out of output that another program may be reading, --json above all.
void PrintError(const QString& line) {
    std::fputs(ToTerminal(QStringLiteral("dravolin-search: ") + line).constData(), stderr);
    std::fputc('\n', stderr);
}

// The default of 500 hits and the exit codes are plain text here: change them together with
// kDefaultLimit and the constants.
QString HelpText() {
    return QStringLiteral(
        "使い方: dravolin-search [--folder フォルダ] [--all | --region 地域] [--json] [--limit "
        "件数] "
        "語...\n"
        "        dravolin-search [--folder フォルダ] [--all | --region 地域] [--json] --on-air "
        "[時刻]\n"
        "保存した番組表から、語をすべて含む番組を探します(番組に読めない番組表は時間帯で)。\n"
        "「-語」はその語を含まないもの、\"二つの 語\" は書いたとおりの並び、「mark:新」は\n"
        "新のマークのある番組(「新」だけならマークか文字)。\n"
        "全角・半角、英字の大文字・小文字は区別しません。放送中とこれからの番組が先に並びます。\n"
        "\n"
        "  --folder フォルダ  探すプログラムフォルダ(省略時はこのプログラムのフォルダ)\n"
        "  --all              保存したすべての地域を探します\n"
        "  --region 地域      この地域だけを探します(tokyo のような地域コードか 1〜47 の番号)\n"
        "                     (どちらもないときは表示中の地域、未指定ならすべての地域)\n"
        "  --json             見つかったものを JSON の配列で出力します\n"
        "  --limit 件数       先頭からこの件数まで出力します(省略時は 500、0 ですべて。\n"
        "                     ほかに何件あるかは標準エラーに出ます)\n"
        "  --on-air [時刻]    その時刻(省略時は今、21:00 か 2027-01-06T21:00)に放送中の番組と、\n"
        "                     各チャンネルの次の番組を表示します\n"
        "  -h, --help         この説明を表示します\n"
        "  -V, --version      版を表示します\n"
        "\n"
        "終了コード: 0 見つかった、1 見つからない、2 "
        "誤り(使い方の誤り、フォルダがない、索引を開けない)、\n"
        "4 プログラムフォルダではない(iniKLB.ini も html もない)");
}

// "21:00" (today, Japan time) or an ISO date and time ("2027-01-06T21:00", Japan time unless it
// names its offset).
std::optional<QDateTime> OnAirTime(const QString& text, const Clock& clock) {
    // A bare time is tried first. "H" takes an hour with or without a leading zero, so "9:05"
    // works; "25:00" fails here and then as an ISO date too, which gives nothing.
    const QTime time = QTime::fromString(text, QStringLiteral("H:mm"));
    if (time.isValid()) {
        return QDateTime(clock.Today(), time, JapanTimeZone());
    }
    QDateTime instant = QDateTime::fromString(text, Qt::ISODate);
    if (!instant.isValid()) {
        return std::nullopt;
    }
    // Local time here means that the text named no offset. Date and clock time are kept and placed
    // in Japan's zone, not converted: on a machine set to UTC, "2027-01-06T21:00" stays 21:00 in
    // Japan, which is 12:00 UTC. Text ending in "Z" or an offset skips this and keeps its instant.
    if (instant.timeSpec() == Qt::LocalTime) {
        instant = QDateTime(instant.date(), instant.time(), JapanTimeZone());
    }
    return instant;
}

// Nothing found still prints an empty array in JSON mode, so a reader gets valid JSON along with
// the exit code for no hits.
int PrintOnAir(const QList<OnAirProgramme>& found, bool json) {
    if (json) {
        QJsonArray array;
        for (const OnAirProgramme& entry : found) {
            QJsonObject object{{QStringLiteral("onAir"), entry.onAir},
                               {QStringLiteral("region"), RegionCodes(entry.programme.region)},
                               {QStringLiteral("regionName"), RegionNames(entry.programme.region)},
                               {QStringLiteral("band"), BandCodes(entry.programme.band)},
                               {QStringLiteral("bandName"), BandLabels(entry.programme.band)}};
            AddProgrammeFields(object, entry.programme);
            array.append(object);
        }
        // QJsonDocument gives UTF-8, and it is written as it is, without ToTerminal: JSON output
        // does not follow the terminal's charset. The compact form keeps it on one line.
        std::fputs(QJsonDocument(array).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
    } else {
        for (const OnAirProgramme& entry : found) {
            Print((entry.onAir ? QStringLiteral("放送中") : QStringLiteral("次")) +
                  QLatin1Char('\t') + ProgrammeLine(entry.programme));
        }
    }
    return found.isEmpty() ? kNoHits : kHits;
}

// A command line that cannot be run; only here does the hint to --help follow.
int Usage(const QString& why) {
    PrintError(why);
    PrintError(QStringLiteral("使い方は dravolin-search --help で表示されます"));
    return kError;
}

// For failures that come after the command line was understood. The exit code is the same as for
// Usage.
int Error(const QString& why) {
    PrintError(why);
    return kError;
}

// The same objects are registered with the parser and later passed to isSet and value, so an
// option's names are spelled in one place. Those with a value name take a value; the others are
// flags.
struct Options {
    QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{
        QStringList{QStringLiteral("V"), QStringLiteral("v"), QStringLiteral("version")}};
    QCommandLineOption folder{QStringLiteral("folder"), QString(), QStringLiteral("フォルダ")};
    QCommandLineOption all{QStringLiteral("all")};
    QCommandLineOption region{QStringLiteral("region"), QString(), QStringLiteral("地域")};
    QCommandLineOption json{QStringLiteral("json")};
    // A flag, because its time may be left out: ReadRequest takes the time from the first
    // positional argument instead.
    QCommandLineOption onAir{QStringLiteral("on-air")};
    QCommandLineOption limit{QStringLiteral("limit"), QString(), QStringLiteral("件数")};
};

// Hits printed unless --limit says otherwise: a screenful of pages, as the window's results page.
constexpr qsizetype kDefaultLimit = 500;

// What the words ask: a query, or the programmes on air at a time.
struct Request {
    // When onAirAt is set, main answers that and does not run the query.
    SearchQuery query;
    std::optional<QDateTime> onAirAt;
    qsizetype limit = kDefaultLimit;
};

// The words and --on-air read into request; an exit code where the command line cannot be run.
std::optional<int> ReadRequest(const QCommandLineParser& parser, const Options& options,
                               const Clock& clock, Request& request) {
    // A copy, because the time of --on-air is taken off its front below.
    QStringList words = parser.positionalArguments();
    if (parser.isSet(options.onAir)) {
        request.onAirAt = clock.Now();
        if (!words.isEmpty()) {
            // Taking the time off the list leaves just what does not belong to it: in "--on-air
            // 21:00 news", "news" remains and is refused below. The message has to fetch the text
            // from the parser again, as words no longer holds it.
            request.onAirAt = OnAirTime(words.takeFirst(), clock);
            if (!request.onAirAt) {
                return Usage(QStringLiteral("その時刻は読めません: ") +
                             parser.positionalArguments().first());
            }
        }
        if (!words.isEmpty()) {
            return Usage(QStringLiteral("--on-air と語は一緒に使えません"));
        }
    }
    if (parser.isSet(options.limit)) {
        bool number = false;
        const qsizetype limit = parser.value(options.limit).toLongLong(&number);
        if (!number || limit < 0) {
            return Usage(QStringLiteral("その件数は読めません: ") + parser.value(options.limit));
        }
        // 0 asks for everything and becomes the largest count, so the search needs no special
        // case. Without --limit the default of Request stays.
        request.limit = limit == 0 ? std::numeric_limits<qsizetype>::max() : limit;
    }
    // With --on-air no words are left at this point, so the check for an empty query has to let a
    // set time through.
    request.query = ParseQuery(words.join(QLatin1Char(' ')));
    if (request.query.IsEmpty() && !request.onAirAt) {
        return Usage(QStringLiteral("探す語を指定してください"));
    }
    return std::nullopt;
}

// The program folder to search into folder; an exit code where there is none.
std::optional<int> ChooseFolder(const QCommandLineParser& parser, const Options& options,
                                QString& folder) {
    // A relative --folder is resolved against the current directory; without the option the search
    // starts from the directory of the executable.
    folder = parser.isSet(options.folder)
                 ? QDir(FolderFromTerminal(parser.value(options.folder))).absolutePath()
                 : ResolveProgramFolder(QCoreApplication::applicationDirPath());
    // Checked apart from the test below so that a missing folder gives kError, while an existing
    // folder of another sort gives kExitNoProgramFolder.
    if (!QDir(folder).exists()) {
        return Error(QStringLiteral("フォルダがありません: ") + folder);
    }
    // The index is written only into a program folder.
    if (const std::optional<QString> reason = NoProgramFolderReason(folder)) {
        PrintError(*reason);
        return kExitNoProgramFolder;
    }
    return std::nullopt;
}

// The region searched into scope: the one named, every one, or the one shown.
std::optional<int> ChooseRegion(const QCommandLineParser& parser, const Options& options,
                                const QString& folder, SearchScope& scope) {
    // With --all neither branch runs and scope.region keeps the value it was created with. main
    // has already refused --all together with --region.
    if (parser.isSet(options.region)) {
        const std::optional<RegionNumber> region = RegionFromArgument(parser.value(options.region));
        if (!region) {
            return Usage(QStringLiteral("その地域はありません: ") + parser.value(options.region));
        }
        scope.region = *region;
    } else if (!parser.isSet(options.all)) {
        // Read from the settings of the folder being searched, which is why ChooseFolder must have
        // run before.
        scope.region = PlaceFromStored(ReadSettingInt(modIniFile(folder), Setting::Place));
    }
    return std::nullopt;
}

// The index opened and brought up to the store; an exit code where it cannot be opened.
// Only the region searched (0: every region) need be current.
std::optional<int> OpenIndex(StoreIndex& index, RegionNumber region) {
    const bool opened = index.Open();
    // Printed whether or not the index opened, so a note is not lost when the run ends just below.
    if (!index.Note().isEmpty()) {
        PrintError(index.Note());
    }
    if (!opened) {
        return Error(QStringLiteral("索引を開けません: ") + index.Path() + QStringLiteral(": ") +
                     index.Problem());
    }
    // A failed update is reported but returns no exit code: the search goes on, and the code then
    // tells just whether there were hits.
    if (!index.SyncAll({}, 64, region)) {
        // The hits of what is indexed are still worth having.
        PrintError(QStringLiteral("索引を最新にできませんでした: ") + index.Path());
    }
    return std::nullopt;
}

int PrintHits(const SearchResult& result, bool json) {
    // total counts all matches and hits holds those within the limit: with 620 matches and a limit
    // of 500, the note speaks of 120 more.
    if (result.total > result.hits.size()) {
        PrintError(QStringLiteral("ほかに %1 件あります(すべて表示するには --limit 0)")
                       .arg(result.total - result.hits.size()));
    }
    if (result.readOnTheSpot > 0) {
        PrintError(QStringLiteral("索引に書き込めないので、索引の後で変わった番組表 %1 件は"
                                  "ファイルから直接探しました")
                       .arg(result.readOnTheSpot));
    }
    if (result.unreadListings > 0) {
        PrintError(QStringLiteral("番組に読めない番組表 %1 件は時間帯で探しました")
                       .arg(result.unreadListings));
    }
    if (json) {
        std::fputs(QJsonDocument(HitsJson(result.hits)).toJson(QJsonDocument::Compact).constData(),
                   stdout);
        std::fputc('\n', stdout);
    } else {
        for (const IndexHit& hit : result.hits) {
            Print(HitLine(hit));
        }
    }
    // Judged by total, not by the number of lines printed.
    return result.total > 0 ? kHits : kNoHits;
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before ChooseFolder asks for applicationDirPath.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dravolin-search"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVOLIN_VERSION));
    UseJapaneseLocale();
    InstallQtJapaneseCatalogue(QStringLiteral("qtbase"));

    QCommandLineParser parser;
    // "-語" is a word to leave out, not an option.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // Makes "-json" read as "--json" instead of as a bundle of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const Options options;
    parser.addOptions({options.help, options.version, options.folder, options.all, options.region,
                       options.json, options.onAir, options.limit});
    // Words that start with "-" follow "--", or stand after the first word.
    const QStringList arguments = TerminalArguments(argc, argv);
    // parse, unlike process, neither prints nor exits on an error, so the message and the exit
    // code stay in Usage.
    if (!parser.parse(arguments)) {
        return Usage(ParseFailureText(parser, arguments));
    }
    // Answered before the checks below, so help appears even beside options that contradict each
    // other.
    if (parser.isSet(options.help)) {
        Print(HelpText());
        return kHits;
    }
    if (parser.isSet(options.version)) {
        std::fputs(posix::ToTerminalCharset(VersionText("dravolin-search")).c_str(), stdout);
        return kHits;
    }
    if (parser.isSet(options.all) && parser.isSet(options.region)) {
        return Usage(QStringLiteral("--all と --region は一緒に使えません"));
    }
    const SystemClock clock;
    Request request;
    QString folder;
    SearchScope scope;
    // In these steps an empty result means go on, and a value is the exit code to end with. The
    // words are read first, so a usage error there is reported before the folder or the index is
    // touched.
    if (const std::optional<int> exit = ReadRequest(parser, options, clock, request)) {
        return *exit;
    }
    if (const std::optional<int> exit = ChooseFolder(parser, options, folder)) {
        return *exit;
    }
    if (const std::optional<int> exit = ChooseRegion(parser, options, folder, scope)) {
        return *exit;
    }
    StoreIndex index(folder);
    if (const std::optional<int> exit = OpenIndex(index, scope.region)) {
        return *exit;
    }
    if (request.onAirAt) {
        return PrintOnAir(index.OnAir(scope.region, *request.onAirAt), parser.isSet(options.json));
    }
    // Taken after the index was brought up to date, so the time spent on that does not make it
    // stale.
    scope.now = clock.Now();
    return PrintHits(index.Search(request.query, scope, request.limit), parser.isSet(options.json));
}
