// Writes the stored listings of a program folder as a guide file: XMLTV for media centres,
// iCalendar for calendars.
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/posix/terminal_charset.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "core/version_text.h"
#include "harvest/export_sequence.h"
#include "index/guide_export.h"
#include "index/watch_words.h"
#include "platform/command_line.h"
#include "platform/japanese_locale.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <optional>
#include <variant>

namespace {

// The exit codes are also listed by number in HelpText(), so a change here needs one there.
constexpr int kWritten = 0;
constexpr int kNothingInScope = 1;
constexpr int kUsage = 2;
// Also returned when the output cannot be opened or written.
constexpr int kFolderUnusable = kExitNoProgramFolder;
// Upper limit of --days; the refusal message takes its number from here.
constexpr int kMaxDays = 40;

// Shown at the head of the help on standard output, and after each refusal on standard error.
const QString kUsageLine = QStringLiteral(
    "使い方: dravolin-export [--folder フォルダ] [--region 地域]... | [--all] "
    "[--from 年-月-日] [--days 日数] [--format xmltv|ics] [--watch | 語...] [-o ファイル]");

void Print(const QString& line) {
    std::fputs(ToTerminal(line).constData(), stdout);
    std::fputc('\n', stdout);
}

// Kept apart from standard output, which may be carrying the guide itself into a pipe or a file.
void PrintError(const QString& line) {
    std::fputs(ToTerminal(QStringLiteral("dravolin-export: ") + line).constData(), stderr);
    std::fputc('\n', stderr);
}

QString HelpText() {
    return kUsageLine +
           QStringLiteral(
               "\n"
               "保存した番組表を、メディアセンター向けの XMLTV か、カレンダー向けの "
               "iCalendar のファイルにします。\n"
               "\n"
               "  --folder フォルダ  プログラムフォルダ(省略時はこのプログラムのフォルダ)\n"
               "  --region 地域      この地域を書き出します(tokyo のような地域コードか "
               "1〜47 の番号、いくつでも)\n"
               "  --all              保存したすべての地域を書き出します\n"
               "                     (どちらもないときは表示中の地域と取込み地域)\n"
               "  --from 年-月-日    この放送日から(省略時は今日の放送日)\n"
               "  --days 日数        この日数の放送日を(省略時は 8)\n"
               "  --format 形式      xmltv(省略時)か ics\n"
               "  --watch            保存した見張る語に当たる番組だけを、通知つきで\n"
               "  語...              語をすべて含む番組だけを(「-語」はその語を含まないもの)\n"
               "  -o ファイル        標準出力でなくこのファイルに書きます\n"
               "  -h, --help         この説明を表示します\n"
               "  -V, --version      版を表示します\n"
               "\n"
               "終了コード: 0 書き出した、1 範囲に読める番組表がない、2 使い方の誤り、"
               "4 フォルダが使えない");
}

// Hands back the exit code, so a refusal in ParseArguments() is a single return that fills the int
// side of its result.
int Usage(const QString& why) {
    PrintError(why);
    PrintError(kUsageLine);
    return kUsage;
}

// The initial values are what a missing option means. With all false and regions empty, main()
// falls back to the regions of the settings.
struct Options {
    QString folder;
    QList<RegionNumber> regions;
    bool all = false;
    std::optional<QDate> from;
    int days = kGuideDays;
    GuideFormat format = GuideFormat::Xmltv;
    bool watch = false;
    // Holds one entry at most: the words of the command line joined into a single query, not one
    // entry for each word.
    QStringList words;
    QString output; // empty: standard output
};

// The options, or the exit code when the command line is answered (help, version) or refused.
std::variant<Options, int> ParseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    // "-語" is a word to leave out, not an option.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // Makes "-days 3" mean the same as "--days 3" instead of a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(
        QStringList{QStringLiteral("V"), QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption folderOption(QStringLiteral("folder"), QString(),
                                          QStringLiteral("フォルダ"));
    const QCommandLineOption regionOption(QStringLiteral("region"), QString(),
                                          QStringLiteral("地域"));
    const QCommandLineOption allOption(QStringLiteral("all"));
    const QCommandLineOption fromOption(QStringLiteral("from"), QString(),
                                        QStringLiteral("年-月-日"));
    const QCommandLineOption daysOption(QStringLiteral("days"), QString(), QStringLiteral("日数"));
    const QCommandLineOption formatOption(QStringLiteral("format"), QString(),
                                          QStringLiteral("形式"));
    const QCommandLineOption watchOption(QStringLiteral("watch"));
    const QCommandLineOption outputOption(
        QStringList{QStringLiteral("o"), QStringLiteral("output")}, QString(),
        QStringLiteral("ファイル"));
    parser.addOptions({helpOption, versionOption, folderOption, regionOption, allOption, fromOption,
                       daysOption, formatOption, watchOption, outputOption});
    // parse() only reports failure, where process() would print its own text and end the program;
    // this way the message and exit code are chosen here.
    if (!parser.parse(arguments)) {
        return Usage(ParseFailureText(parser, arguments));
    }
    // Answered before any value is checked, so "--help --days 99" prints the help and ends with 0.
    // An option the parser does not know is refused earlier.
    if (parser.isSet(helpOption)) {
        Print(HelpText());
        return kWritten;
    }
    if (parser.isSet(versionOption)) {
        std::fputs(posix::ToTerminalCharset(VersionText("dravolin-export")).c_str(), stdout);
        return kWritten;
    }
    Options options;
    options.all = parser.isSet(allOption);
    for (const QString& value : parser.values(regionOption)) {
        const std::optional<RegionNumber> region = RegionFromArgument(value);
        if (!region) {
            return Usage(QStringLiteral("その地域はありません: ") + value);
        }
        // A region named twice, by code or by number, is kept once, in the place of its first
        // mention.
        if (!options.regions.contains(*region)) {
            options.regions.append(*region);
        }
    }
    // Refused because main() looks at all first and would drop the named regions without a word.
    if (options.all && !options.regions.isEmpty()) {
        return Usage(QStringLiteral("--all と --region は一緒に使えません"));
    }
    if (parser.isSet(fromOption)) {
        const QDate from = QDate::fromString(parser.value(fromOption), Qt::ISODate);
        if (!from.isValid()) {
            return Usage(QStringLiteral("日付は 2027-01-05 のように指定してください: ") +
                         parser.value(fromOption));
        }
        options.from = from;
    }
    if (parser.isSet(daysOption)) {
        bool number = false;
        // toInt() gives 0 for text that is no number, so the flag tells a failed conversion from a
        // typed 0. Both are refused, and so is 41.
        options.days = parser.value(daysOption).toInt(&number);
        if (!number || options.days < 1 || options.days > kMaxDays) {
            return Usage(QStringLiteral("日数は 1〜") + QString::number(kMaxDays) +
                         QStringLiteral(" で指定してください: ") + parser.value(daysOption));
        }
    }
    if (parser.isSet(formatOption)) {
        const QString format = parser.value(formatOption);
        if (format == u"xmltv") {
            options.format = GuideFormat::Xmltv;
        } else if (format == u"ics") {
            options.format = GuideFormat::Icalendar;
        } else {
            return Usage(QStringLiteral("形式は xmltv か ics です: ") + format);
        }
    }
    options.watch = parser.isSet(watchOption);
    // Everything after the first word counts as a word too: "news --all" becomes the query "news
    // --all" and does not set all.
    const QString query = parser.positionalArguments().join(QLatin1Char(' '));
    if (options.watch && !query.trimmed().isEmpty()) {
        return Usage(QStringLiteral("--watch と語は一緒に使えません"));
    }
    if (!query.trimmed().isEmpty()) {
        // The text is not blank here, but it may still parse to a query with nothing to look for,
        // which would be no usable filter.
        if (ParseQuery(query).IsEmpty()) {
            return Usage(QStringLiteral("含む語を一つは指定してください: ") + query);
        }
        options.words = {query};
    }
    options.output = parser.value(outputOption);
    // value() is empty both for a missing -o and for one given an empty name. Only the first may
    // mean standard output, so the second is refused here.
    if (parser.isSet(outputOption) && options.output.isEmpty()) {
        return Usage(QStringLiteral("-o のあとにファイルを指定してください"));
    }
    // A folder given by the user is resolved against the current directory; without one, the
    // search starts from the directory of the executable.
    options.folder = parser.isSet(folderOption)
                         ? QDir(FolderFromTerminal(parser.value(folderOption))).absolutePath()
                         : ResolveProgramFolder(QCoreApplication::applicationDirPath());
    return options;
}

} // namespace

int main(int argc, char** argv) {
    // Has to exist before the arguments are read, because applicationDirPath() needs the
    // application object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dravolin-export"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVOLIN_VERSION));
    UseJapaneseLocale();

    const std::variant<Options, int> parsed = ParseArguments(TerminalArguments(argc, argv));
    // Null when the options were parsed; otherwise the command line has been answered or refused
    // already and only the code is left to return.
    if (const int* exit = std::get_if<int>(&parsed)) {
        return *exit;
    }
    // Refers into parsed, which lives until main() returns.
    const Options& options = std::get<Options>(parsed);
    // The index is written only into a program folder.
    if (const std::optional<QString> reason = NoProgramFolderReason(options.folder)) {
        PrintError(*reason);
        return kExitNoProgramFolder;
    }

    const modIniFile ini(options.folder);
    const SystemClock clock;
    GuideRequest request;
    request.programFolder = options.folder;
    // --all wins, then the named regions, then those of the settings. ParseArguments() has already
    // ruled out the first two together.
    request.regions = options.all                  ? StoredRegions(options.folder)
                      : !options.regions.isEmpty() ? options.regions
                                                   : DefaultGuideRegions(ini);
    // Without --from, the first day is the broadcast day of the current time, which need not be
    // the calendar date.
    request.from = options.from.value_or(BroadcastDay(clock.Now()));
    request.days = options.days;
    request.format = options.format;
    request.now = clock.Now();
    request.sequence = ChangedHourSequence(options.folder);
    if (options.watch) {
        // Queries stay unset when neither --watch nor words are given, which is different from a
        // list that is set but empty; an empty list of watch words ends the run below.
        request.queries = ReadWatchWords(ini);
        request.nameHits = true;
        request.alarmMinutesBefore = ReadSettingInt(ini, Setting::ExportAlarm);
        if (request.queries->isEmpty()) {
            PrintError(QStringLiteral("見張る語が保存されていません"));
            return kNothingInScope;
        }
    } else if (!options.words.isEmpty()) {
        request.queries = options.words;
    }
    // Reached with --all on a folder without listings, for example. It comes before the output is
    // opened, so an existing file is left as it was.
    if (request.regions.isEmpty()) {
        PrintError(QStringLiteral("書き出す地域がありません(--region か --all で指定できます)"));
        return kNothingInScope;
    }

    GuideOutcome outcome;
    if (options.output.isEmpty()) {
        QFile out;
        // A QFile opened on an existing stream does not close it by default, so stdout outlives
        // this block.
        if (!out.open(stdout, QIODevice::WriteOnly)) {
            PrintError(QStringLiteral("標準出力に書けません"));
            return kFolderUnusable;
        }
        outcome = WriteGuide(request, out);
    } else {
        outcome = WriteGuideFile(request, QFileInfo(options.output).absoluteFilePath());
    }
    // Must come before the check of written. No listing read and no error means an empty scope and
    // gives 1; no listing read with an error text falls through and is reported as a failed write.
    if (outcome.listingsRead == 0 && outcome.error.isEmpty()) {
        PrintError(QStringLiteral("範囲に読める番組表がありません"));
        return kNothingInScope;
    }
    if (!outcome.written) {
        PrintError((options.output.isEmpty() ? QStringLiteral("標準出力") : options.output) +
                   QStringLiteral(" に書けません: ") + outcome.error);
        return kFolderUnusable;
    }
    return kWritten;
}
