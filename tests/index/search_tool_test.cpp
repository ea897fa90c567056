/*
 * Runs the built command-line search tool as a child process on the fixture's program folder and
 * judges it by exit code, standard output and standard error. Exit 0 means hits, 1 none and 2 an
 * error, with a separate code for a folder that is no program folder. Runs within a test share
 * that folder, so the index left by one is what the next one meets, and several tests depend on
 * this order. The last part repeats searches on a folder made read-only for the tool, while the
 * test itself can still write to it.
 */
#include "core/modinifile.h"
#include "core/program_context.h"
#include "index/index_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <ios>
#include <unistd.h>

namespace {

using index_fixture::IndexStoreTest;

// What one run left behind. The exit code starts at -1, which no test expects, and both streams
// are decoded as UTF-8.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class SearchToolTest : public IndexStoreTest {
protected:
    ToolRun Search(QStringList arguments) const { return SearchIn(Folder(), arguments); }
    static ToolRun SearchIn(const QString& folder, QStringList arguments) {
        // Prepending works backwards: the folder goes in first and the option then lands before
        // it. A --folder among a test's own arguments thus comes later on the command line, and
        // the NoSuchFolder row relies on that later one counting.
        arguments.prepend(folder);
        arguments.prepend(QStringLiteral("--folder"));
        QProcess process;
        process.start(QStringLiteral(DRAVOLIN_SEARCH_TOOL), arguments);
        // False after a minute without an end, or when the tool could not be started. The check is
        // not fatal because a value must be returned.
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
};

TEST_F(SearchToolTest, PrintsOneLinePerHitAndBuildsTheIndexItNeeds) {
    // Half-width kana and full-width letters are searched for, while the line printed holds アニメ
    // and NHK in the usual widths: the match must not depend on character width.
    const ToolRun run = Search({QStringLiteral("--all"), Text("ｱﾆﾒ"), Text("ＮＨＫ")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, Text("2026/12/22\t6時\t大阪\tUHF_BS\t6 時 アニメ 映画劇場 NHK\n"));
    EXPECT_TRUE(QFile::exists(JoinPath(Folder(), QString::fromLatin1(kIndexFileName))));
}

TEST_F(SearchToolTest, JsonNamesTheFileAndTheAnchorOfEveryHit) {
    const ToolRun run = Search({QStringLiteral("--json"), QStringLiteral("--region"),
                                QStringLiteral("tokyo"), Text("野球")});
    // The checks below need parsed output, so a failed run ends the test here.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonArray hits = QJsonDocument::fromJson(run.out.toUtf8()).array();
    ASSERT_FALSE(hits.isEmpty());
    for (const QJsonValue& value : hits) {
        const QJsonObject hit = value.toObject();
        const QString file = hit.value(QStringLiteral("file")).toString();
        // A listing's name holds the region in its second and third characters, as in
        // 10820031113.htm, where they are 08 for Tokyo.
        EXPECT_EQ(file.mid(1, 2), QStringLiteral("08")) << file.toStdString();
        EXPECT_EQ(hit.value(QStringLiteral("region")).toString(), QStringLiteral("tokyo"));
        const int hour = hit.value(QStringLiteral("hour")).toInt(-1);
        // A missing hour is read as -1 and stops here, while 0 is a valid hour. The anchor looked
        // for next includes its closing quote, so that L2 is not found in L21.
        ASSERT_GE(hour, 0);
        // The anchor is in the file, and the excerpt shows the word.
        EXPECT_TRUE(
            ReadAll(Html(file)).contains(QByteArray("NAME='L" + QByteArray::number(hour) + "'")));
        EXPECT_TRUE(hit.value(QStringLiteral("excerpt")).toString().contains(Text("野球")));
        for (const char* key : {"band", "date"}) {
            EXPECT_FALSE(hit.value(QString::fromLatin1(key)).toString().isEmpty()) << key;
        }
    }
}

TEST_F(SearchToolTest, TakesInFilesChangedSinceTheLastRun) {
    // This run must find nothing and leaves an index without the word. The hit of the second run
    // can then come only from the listing put there in between.
    ASSERT_EQ(Search({QStringLiteral("--all"), Text("新番組")}).exitCode, 1);
    PutListing(QStringLiteral("20120261223.htm"),
               index_fixture::HandMadeListing("UTF-8", {Text("新番組 スタート")}));
    const ToolRun run = Search({QStringLiteral("--all"), Text("新番組")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.count(QLatin1Char('\n')), 1);
}

TEST_F(SearchToolTest, SearchesTheRegionInViewUnlessToldOtherwise) {
    // The region in view is stored in the ini file; WriteIniText gives 1 when the value was
    // written.
    ASSERT_EQ(modIniFile(Folder()).WriteIniText(QStringLiteral("Past"), QStringLiteral("place"),
                                                QStringLiteral("8")),
              1);
    // The programme is in Osaka's listing, region 25, so a search that follows the stored region 8
    // finds nothing. Naming 25 finds it, which also shows that a region may be given by number.
    EXPECT_EQ(Search({Text("ｱﾆﾒ"), Text("ＮＨＫ")}).exitCode, 1);
    EXPECT_EQ(
        Search({QStringLiteral("--region"), QStringLiteral("25"), Text("ｱﾆﾒ"), Text("ＮＨＫ")})
            .exitCode,
        0);
}

// Under a terminal in EUC-JP the words are read, and the hits written, in EUC-JP.
TEST_F(SearchToolTest, ReadsAndWritesTheTerminalsCharset) {
    // The locale is compiled into a temporary folder, so the system need not have it installed,
    // but localedef and the ja_JP source must be there or the test fails.
    QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    ASSERT_EQ(QProcess::execute(QStringLiteral("localedef"),
                                {QStringLiteral("-i"), QStringLiteral("ja_JP"),
                                 QStringLiteral("-f"), QStringLiteral("EUC-JP"),
                                 locales.filePath(QStringLiteral("ja_JP.EUC-JP"))}),
              0);
    const QString word = Text("野球");
    // The same search in the ordinary environment gives the text that the EUC-JP run is compared
    // with.
    const ToolRun utf8 = Search({QStringLiteral("--all"), word});
    ASSERT_EQ(utf8.exitCode, 0) << utf8.err.toStdString();
    // The word's EUC-JP bytes as the shell's printf escapes, so no layer in between recodes them.
    QString escaped;
    QStringEncoder toEucJp("EUC-JP");
    const QByteArray bytes = toEucJp.encode(word);
    for (const char byte : bytes) {
        // Three octal digits per byte: 野 is CC EE in EUC-JP and becomes \314\356. Without the cast
        // such bytes would be negative where char is signed.
        escaped += QStringLiteral("\\%1").arg(static_cast<unsigned char>(byte), 3, 8, QChar(u'0'));
    }
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides LANG, so if it were left in place the EUC-JP locale set below would have no
    // effect.
    environment.remove(QStringLiteral("LC_ALL"));
    environment.insert(QStringLiteral("LOCPATH"), locales.path());
    environment.insert(QStringLiteral("LANG"), QStringLiteral("ja_JP.EUC-JP"));
    // Under the sanitizers: what glibc keeps of LOCPATH is no leak of ours.
    environment.insert(
        QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("suppressions=" DRAVOLIN_FIXTURES "/../sanitizers/lsan-glibc-locpath.supp"));
    tool.setProcessEnvironment(environment);
    // The words after the script become $0 and $1, so the paths need no quoting inside it. The
    // substitution stands in double quotes to stay one argument, and exec replaces the shell, so
    // that the exit code is the tool's own.
    tool.start(QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"),
                QStringLiteral("exec \"$0\" --folder \"$1\" --all \"$(printf '%1')\"").arg(escaped),
                QStringLiteral(DRAVOLIN_SEARCH_TOOL), Folder()});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    const QByteArray out = tool.readAllStandardOutput();
    QStringDecoder fromEucJp("EUC-JP");
    EXPECT_EQ(QString(fromEucJp.decode(out)), utf8.out) << out.toStdString();
    // The raw bytes must differ from the UTF-8 run, or the comparison above would say nothing
    // about the charset.
    EXPECT_NE(out, utf8.out.toUtf8());
}

// A listing read into programmes gives one line per programme: calendar date, start-stop,
// channel, region, band, marks and title; JSON adds the programme's fields.
TEST_F(SearchToolTest, PrintsOneLinePerProgrammeAndItsFieldsInJson) {
    const ToolRun run = Search({QStringLiteral("--region"), QStringLiteral("tokyo"), Text("野球")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // Tabs are excluded from the last two fields, so the word must be in the title and not in the
    // marks. The marks may be empty.
    const QRegularExpression line(Text("^2026/12/2[012]\t\\d\\d:\\d\\d-\\d\\d:\\d\\d\t\\d"
                                       "チャンネル\t東京\t(VHF|Radio)\t[^\t]*\t[^\t]*野球[^\t]*$"));
    // The hand-made listing of the 22nd is no grid: its hours are hits as before.
    const QRegularExpression hourLine(Text("^2026/12/22\t\\d+時\t東京\tVHF\t"));
    // Both kinds of line may occur in one result. Counting the programmes keeps the test from
    // passing on hour lines alone.
    qsizetype programmes = 0;
    for (const QString& text : lines) {
        const bool programme = line.match(text).hasMatch();
        programmes += programme ? 1 : 0;
        EXPECT_TRUE(programme || hourLine.match(text).hasMatch()) << text.toStdString();
    }
    EXPECT_GE(programmes, 5);

    const ToolRun json = Search({QStringLiteral("--json"), QStringLiteral("--region"),
                                 QStringLiteral("tokyo"), Text("野球")});
    ASSERT_EQ(json.exitCode, 0);
    const QJsonArray hits = QJsonDocument::fromJson(json.out.toUtf8()).array();
    // Both formats must report the same number of hits for the same search.
    ASSERT_EQ(hits.size(), lines.size());
    qsizetype withDetail = 0;
    qsizetype withoutDetail = 0;
    for (const QJsonValue& value : hits) {
        const QJsonObject hit = value.toObject();
        // This listing gives hours and not programmes, so its hits must lack the start, and the
        // programme checks below do not apply to them.
        if (hit.value(QStringLiteral("file")).toString() == kCp932File) {
            EXPECT_FALSE(hit.contains(QStringLiteral("start")));
            continue;
        }
        // The parsed time keeps the offset written in the text, so its hour and day are those of
        // Japan on any machine. The hit's hour and date must agree with them, even for a start
        // after midnight.
        const QDateTime start =
            QDateTime::fromString(hit.value(QStringLiteral("start")).toString(), Qt::ISODate);
        const QDateTime stop =
            QDateTime::fromString(hit.value(QStringLiteral("stop")).toString(), Qt::ISODate);
        // The offset is checked on the text itself, since a parsed time would name the same moment
        // with any other offset.
        EXPECT_TRUE(
            hit.value(QStringLiteral("start")).toString().endsWith(QStringLiteral("+09:00")));
        EXPECT_LT(start, stop);
        EXPECT_EQ(hit.value(QStringLiteral("hour")).toInt(), start.time().hour());
        EXPECT_EQ(hit.value(QStringLiteral("date")).toString(), start.date().toString(Qt::ISODate));
        EXPECT_TRUE(hit.value(QStringLiteral("title")).toString().contains(Text("野球")));
        EXPECT_TRUE(hit.value(QStringLiteral("channel")).toString().endsWith(Text("チャンネル")));
        EXPECT_TRUE(hit.value(QStringLiteral("marks")).isArray());
        // The detail address, or null for a programme without a link.
        const QJsonValue detail = hit.value(QStringLiteral("detail"));
        EXPECT_TRUE(detail.isNull() ||
                    detail.toString().startsWith(QStringLiteral("/ntv/detail/")));
        withDetail += detail.isNull() ? 0 : 1;
        withoutDetail += detail.isNull() ? 1 : 0;
    }
    // Both cases have to occur, otherwise one half of the check on the detail address would never
    // have been tried.
    EXPECT_GT(withDetail, 0);
    EXPECT_GT(withoutDetail, 0);
}

// At 21:10 of the 20th every channel of 東京 has a programme on air and one to come.
TEST_F(SearchToolTest, OnAirListsWhatRunsAtTheTimeAndWhatComesNextOnEachChannel) {
    const ToolRun run = Search({QStringLiteral("--region"), QStringLiteral("tokyo"),
                                QStringLiteral("--on-air"), QStringLiteral("2026-12-20T21:10")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Ten channels with two lines each: what is on air, then what comes next.
    ASSERT_EQ(lines.size(), 2 * (6 + 4));
    const QDateTime at =
        QDateTime::fromString(QStringLiteral("2026-12-20T21:10:00+09:00"), Qt::ISODate);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(QLatin1Char('\t'));
        // Eight fields in a line. The third is a span such as 21:00-21:54, so its first five
        // characters are the start, and position 6, after the dash, is where the stop begins.
        ASSERT_EQ(fields.size(), 8) << lines[i].toStdString();
        EXPECT_EQ(fields[0], i % 2 == 0 ? Text("放送中") : Text("次"));
        EXPECT_EQ(fields[4], Text("東京"));
        const QTime start = QTime::fromString(fields[2].left(5), QStringLiteral("HH:mm"));
        const QTime stop = QTime::fromString(fields[2].mid(6), QStringLiteral("HH:mm"));
        // Even lines are on air: the start may equal the time asked for, the stop must lie after
        // it. Only times of day are compared, so the time asked for must be one at which no
        // programme on air runs past midnight.
        if (i % 2 == 0) {
            EXPECT_LE(start, at.time()) << lines[i].toStdString();
            EXPECT_GT(stop, at.time()) << lines[i].toStdString();
        } else {
            EXPECT_GT(start, at.time()) << lines[i].toStdString();
        }
    }
    // No listing covers this time, which counts as finding nothing and not as an error.
    const ToolRun late = Search(
        {QStringLiteral("--all"), QStringLiteral("--on-air"), QStringLiteral("2030-01-01T12:00")});
    EXPECT_EQ(late.exitCode, 1);
}

// One command line and what it must lead to. An empty text in said matches any output, which the
// rows without hits use.
struct ExitRow {
    const char* name;
    QStringList arguments;
    int exitCode;
    const char* said;  // on stderr for an error, else on stdout
    bool pointsToHelp; // the hint to --help follows usage errors only
};

// The base is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class SearchToolExitTest : public SearchToolTest, public ::testing::WithParamInterface<ExitRow> {};

TEST_P(SearchToolExitTest, ExitCodeSaysWhatHappened) {
    const ExitRow& row = GetParam();
    const ToolRun run = Search(row.arguments);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
    // An error must leave standard output empty, so that a script reading the hits never takes a
    // message for one.
    if (row.exitCode == 2) {
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(run.err.isEmpty());
    }
    EXPECT_TRUE((row.exitCode == 2 ? run.err : run.out).contains(Text(row.said)))
        << run.out.toStdString() << run.err.toStdString();
    // Compared as equal, so the hint must be absent where the row says false as well as present
    // where it says true.
    EXPECT_EQ(run.err.contains(QStringLiteral("dravolin-search --help")), row.pointsToHelp)
        << run.err.toStdString();
}

// Rows that test one error still carry a word such as a, so that the missing word is not what gets
// reported. EveryHitLeftOut excludes a part of its own search word, which no hit can satisfy. The
// line break after --fast and -fast pins the end of the message: the value in -fast=1 must not be
// repeated.
INSTANTIATE_TEST_SUITE_P(
    Exits, SearchToolExitTest,
    testing::Values(
        ExitRow{"Hits", {QStringLiteral("--all"), Text("ニュース")}, 0, "ニュース", false},
        ExitRow{"NoHits", {QStringLiteral("--all"), Text("ない番組名")}, 1, "", false},
        ExitRow{"LimitNotANumber",
                {QStringLiteral("--limit"), QStringLiteral("many"), Text("ニュース")},
                2,
                "その件数は読めません: many",
                true},
        ExitRow{"NegativeLimit",
                {QStringLiteral("--limit"), QStringLiteral("-1"), Text("ニュース")},
                2,
                "その件数は読めません: -1",
                true},
        ExitRow{"EveryHitLeftOut",
                {QStringLiteral("--all"), Text("ＮＨＫ特集"), Text("-特集")},
                1,
                "",
                false},
        ExitRow{"NoWord", {QStringLiteral("--all")}, 2, "探す語を指定してください", true},
        ExitRow{"UnknownOption",
                {QStringLiteral("--fast"), Text("ニュース")},
                2,
                "そのオプションはありません: --fast\n",
                true},
        ExitRow{"UnknownOptionWithOneDash",
                {QStringLiteral("-fast=1"), Text("ニュース")},
                2,
                "そのオプションはありません: -fast\n",
                true},
        ExitRow{"UnknownRegion",
                {QStringLiteral("--region"), QStringLiteral("atlantis"), Text("a")},
                2,
                "その地域はありません: atlantis",
                true},
        ExitRow{"AllAndRegion",
                {QStringLiteral("--all"), QStringLiteral("--region"), QStringLiteral("tokyo"),
                 Text("a")},
                2,
                "--all と --region は一緒に使えません",
                true},
        // Errors that are no usage error: exit 2 without the hint.
        ExitRow{"NoSuchFolder",
                {QStringLiteral("--folder"), QStringLiteral("/nonexistent/tv"), Text("a")},
                2,
                "フォルダがありません: /nonexistent/tv",
                false},
        ExitRow{"Help", {QStringLiteral("--help")}, 0, "2 誤り(使い方の誤り、", false},
        ExitRow{"Version", {QStringLiteral("-V")}, 0, "dravolin-search (Dravolin) ", false},
        ExitRow{"OnAirTimeUnreadable",
                {QStringLiteral("--on-air"), QStringLiteral("yesterday")},
                2,
                "その時刻は読めません: yesterday",
                true},
        ExitRow{"OnAirAndWords",
                {QStringLiteral("--on-air"), QStringLiteral("21:00"), Text("ニュース")},
                2,
                "--on-air と語は一緒に使えません",
                true}),
    RowName());

// A hostile listing's text reaches the terminal with no control character in it: one line a hit,
// its fields split by tabs, nothing that moves the cursor, sets the title or starts a line.
struct HostileTextRow {
    const char* name;
    const char* text; // the listing's hour text, around the word searched for
};

class SearchToolHostileTextTest : public SearchToolTest,
                                  public ::testing::WithParamInterface<HostileTextRow> {};

// The listing is put in place before the first run, so the text passes through indexing as well as
// printing.
TEST_P(SearchToolHostileTextTest, PrintsNoControlCharacter) {
    PutListing(QStringLiteral("20120261223.htm"),
               index_fixture::HandMadeListing("UTF-8", {Text(GetParam().text)}));
    const ToolRun run = Search({QStringLiteral("--all"), Text("見張番組")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // One hit must stay one line. In the ForgedLine row the listing's own line break would
    // otherwise add a second line that looks like a hit.
    ASSERT_EQ(run.out.count(u'\n'), 1) << run.out.toStdString();
    // Tab and line feed are the tool's own separators. Refused are the other codes below 0x20 and
    // the range 0x7F to 0x9F, that is DELETE and the C1 controls; 0xA0 is the first code allowed
    // again.
    for (const QChar c : run.out) {
        EXPECT_FALSE((c.unicode() < 0x20 && c != u'\t' && c != u'\n') ||
                     (c.unicode() >= 0x7F && c.unicode() < 0xA0))
            << "U+" << std::hex << int(c.unicode()) << " in " << run.out.toStdString();
    }
    EXPECT_TRUE(run.out.contains(Text("見張番組"))) << run.out.toStdString();
}

// AsEntities writes ESC as hexadecimal 1b and as decimal 27, so cleaning has to come after
// entities are decoded. The C1 literals are split because a hexadecimal escape takes in the digits
// that follow: 9b directly before 31m would be read as one longer number.
INSTANTIATE_TEST_SUITE_P(
    Texts, SearchToolHostileTextTest,
    testing::Values(HostileTextRow{"TitleAndClear", "見張番組 \x1b]0;owned\x07\x1b[2J"},
                    HostileTextRow{"AsEntities", "見張番組 &#x1b;]0;owned&#x07;&#x1b;[2J&#27;[H"},
                    HostileTextRow{"ForgedLine", "見張番組\r\n2026/12/23\t4時\t東京\tVHF\t偽の行"},
                    HostileTextRow{"C1Introducer", "見張番組 \xc2\x9b"
                                                   "31m \xc2\x9d"
                                                   "0;x\xc2\x9c"},
                    HostileTextRow{"DeleteAndBackspace", "見張番組 \x7f\x08\x08\x08"}),
    RowName());

// The index is written only into a program folder, never over a file that is not ours.
TEST_F(SearchToolTest, RefusesAFolderThatIsNoProgramFolder) {
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const ToolRun run = SearchIn(other.path(), {Text("ニュース")});
    EXPECT_EQ(run.exitCode, kExitNoProgramFolder);
    EXPECT_TRUE(run.err.contains(Text("プログラムフォルダではありません")))
        << run.err.toStdString();
    // Hidden entries count too: a refused folder must stay as empty as it was.
    EXPECT_TRUE(QDir(other.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

TEST_F(SearchToolTest, SomeoneElsesFileUnderTheIndexNameIsLeftAndSaidSo) {
    const QString named = JoinPath(Folder(), QString::fromLatin1(kIndexFileName));
    // The index name becomes a link to a file that does not exist. Writing through it would create
    // the target, which the check further down would notice.
    ASSERT_TRUE(QFile::link(named + QStringLiteral(".elsewhere"), named));
    const ToolRun run = Search({QStringLiteral("--all"), Text("ニュース")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(named)) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(named + QStringLiteral(".elsewhere")));
    // The search still succeeds because the index goes to a second name, where it must be a
    // regular file.
    EXPECT_TRUE(QFileInfo(JoinPath(Folder(), QString::fromLatin1(kOwnIndexFileName))).isFile());
}

// The first hits are printed, the rest counted on stderr; --limit 0 prints every one.
TEST_F(SearchToolTest, PrintsTheFirstHitsAndCountsTheRest) {
    const ToolRun every = Search({QStringLiteral("--all"), QStringLiteral("--limit"),
                                  QStringLiteral("0"), Text("ニュース")});
    ASSERT_EQ(every.exitCode, 0) << every.err.toStdString();
    const qsizetype total = every.out.count(QLatin1Char('\n'));
    // More than three hits are needed, or the limit of 3 below would cut nothing off.
    ASSERT_GT(total, 3);
    EXPECT_FALSE(every.err.contains(Text("ほかに")));
    const ToolRun first = Search({QStringLiteral("--all"), QStringLiteral("--limit"),
                                  QStringLiteral("3"), Text("ニュース")});
    ASSERT_EQ(first.exitCode, 0);
    // Sections 0 to 2 are the first three lines without the last line break, which is added back.
    EXPECT_EQ(first.out, every.out.section(QLatin1Char('\n'), 0, 2) + QLatin1Char('\n'));
    EXPECT_TRUE(first.err.contains(Text("ほかに %1 件あります").arg(total - 3)))
        << first.err.toStdString();
}

// The store on a medium nothing may write: the folder bound read-only in a user and mount
// namespace of the tool's own, which binds root too; where no such namespace may be made, the
// folder's and its files' modes taken away for a user whom they bind; else the test is skipped.
class ReadOnlyStore {
public:
    // The probe mounts the folder onto itself, makes that mount read-only and expects touch to
    // fail. It exits with 0 only if all three steps go that way, so a mount that does not really
    // block writing is not used.
    explicit ReadOnlyStore(QString folder) : m_folder(std::move(folder)) {
        const QString probe = QStringLiteral("mount --bind \"$0\" \"$0\" && mount -o "
                                             "remount,bind,ro \"$0\" && ! touch \"$0/probe\"");
        m_bind = QProcess::execute(QStringLiteral("unshare"),
                                   {QStringLiteral("-rm"), QStringLiteral("sh"),
                                    QStringLiteral("-c"), probe, m_folder}) == 0;
    }
    // Gives write permission back even when a test ends early. It does nothing in the mount case,
    // where the modes were never changed.
    ~ReadOnlyStore() { SetModes(true); }
    ReadOnlyStore(const ReadOnlyStore&) = delete;
    ReadOnlyStore& operator=(const ReadOnlyStore&) = delete;

    // File modes do not bind root, so without the mount only another user can be kept from
    // writing.
    bool Possible() const { return m_bind || ::geteuid() != 0; }
    const char* How() const { return m_bind ? "read-only bind mount" : "modes"; }

    ToolRun Search(const QStringList& arguments) {
        QStringList command = {QStringLiteral(DRAVOLIN_SEARCH_TOOL), QStringLiteral("--folder"),
                               m_folder};
        command += arguments;
        QProcess process;
        // The mount lives in the namespace of one process and ends with it, so it is made anew for
        // each run.
        if (m_bind) {
            // Prepended from back to front, the call reads unshare -rm sh -c, then the script, the
            // folder and the tool with its arguments. The folder is $0 of the script and the rest
            // is what exec runs.
            command.prepend(m_folder);
            command.prepend(QStringLiteral("mount --bind \"$0\" \"$0\" && mount -o "
                                           "remount,bind,ro \"$0\" && exec \"$@\""));
            command.prepend(QStringLiteral("-c"));
            command.prepend(QStringLiteral("sh"));
            command.prepend(QStringLiteral("-rm"));
            process.start(QStringLiteral("unshare"), command);
        } else {
            SetModes(false);
            // The list is passed by reference and read inside start, by which time takeFirst has
            // removed the tool's path from it.
            process.start(command.takeFirst(), command);
        }
        EXPECT_TRUE(process.waitForFinished(60000));
        // Write permission returns as soon as the tool has ended, so the modes bind only during a
        // run.
        SetModes(true);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

private:
    void SetModes(bool writable) const {
        if (m_bind) {
            return;
        }
        const auto files =
            writable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                     : QFile::ReadOwner | QFile::ReadUser;
        // A folder also needs the execute bit, without which the files in it could not be opened
        // even for reading.
        const auto folders = files | QFile::ExeOwner | QFile::ExeUser;
        for (const QString& folder : {m_folder, HtmlFolder(m_folder)}) {
            for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
                QFile::setPermissions(file.filePath(), files);
            }
            QFile::setPermissions(folder, folders);
        }
    }

    QString m_folder;
    bool m_bind = false;
};

struct ReadOnlyRow {
    const char* name;
    bool changedSince; // listings changed, added and removed since the index was written
    bool indexGone;    // or no index at all
};

class SearchToolReadOnlyTest : public SearchToolTest,
                               public ::testing::WithParamInterface<ReadOnlyRow> {};

// A read-only store is searched with the index it has, never refused; what changed since is read
// from the files themselves and said so, and the index is left exactly as it was.
TEST_P(SearchToolReadOnlyTest, IsSearchedAsItIsNow) {
    // Builds the index while the folder can still be written; the runs below depend on it unless
    // the row removes it.
    ASSERT_EQ(Search({QStringLiteral("--all"), Text("ニュース")}).exitCode, 0);
    const QString added = QStringLiteral("30120261224.htm");
    // One listing is rewritten, one added and one removed, so the index is out of date in three
    // different ways.
    if (GetParam().changedSince) {
        PutListing(kUtf8File, index_fixture::HandMadeListing("UTF-8", {Text("書き換えた特番")}));
        PutListing(added, index_fixture::HandMadeListing("UTF-8", {Text("手で置いた特番")}));
        ASSERT_TRUE(QFile::remove(Html(kCp932File)));
    }
    const QString indexPath = JoinPath(Folder(), QString::fromLatin1(kIndexFileName));
    // Counted after the changes: without an index this is the number of files that have to be read
    // directly.
    const qsizetype listings = QDir(HtmlFolder(Folder())).entryList(QDir::Files).size();
    if (GetParam().indexGone) {
        ASSERT_TRUE(QFile::remove(indexPath));
    }
    const QByteArray indexBytes = GetParam().indexGone ? QByteArray() : ReadAll(indexPath);
    // The names are kept to show that no run leaves a new file beside the index.
    const QStringList before = QDir(Folder()).entryList(QDir::Files);
    ReadOnlyStore store(Folder());
    if (!store.Possible()) {
        GTEST_SKIP() << "no way to make the folder read-only for root here";
    }
    SCOPED_TRACE(store.How());
    struct Query {
        const char* words;
        int exitCode; // with the changes, when there are any
        int exitCodeAsIndexed;
    };
    // 特番 stands only in the two listings written above, so it is found only after the changes. The
    // last two searches match what those changes took away: the index still holds it, but the tool
    // must not report it.
    for (const Query& query :
         {Query{"ニュース", 0, 0}, Query{"特番", 0, 1}, Query{"手で置いた特番", 0, 1},
          Query{"ＡＢＣ劇場", 1, 0}, Query{"ｱﾆﾒ 映画劇場", 1, 0}}) {
        const ToolRun run = store.Search({QStringLiteral("--all"), Text(query.words)});
        const int expected = GetParam().changedSince ? query.exitCode : query.exitCodeAsIndexed;
        EXPECT_EQ(run.exitCode, expected) << query.words << run.err.toStdString();
        // Two after the changes, the rewritten and the added listing, as a removed one leaves
        // nothing to read. Without an index it is the full number of listings, and with a current
        // one 0, in which case the message must be absent.
        const qsizetype readOnTheSpot = GetParam().indexGone      ? listings
                                        : GetParam().changedSince ? 2
                                                                  : 0;
        EXPECT_EQ(run.err.contains(
                      Text("変わった番組表 %1 件はファイルから直接探しました").arg(readOnTheSpot)),
                  readOnTheSpot > 0)
            << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(Text("索引を開けません"))) << run.err.toStdString();
    }
    const ToolRun both = store.Search({QStringLiteral("--all"), Text("特番")});
    // One line from the rewritten listing and one from the added one; without the changes there is
    // none.
    EXPECT_EQ(both.out.count(QLatin1Char('\n')), GetParam().changedSince ? 2 : 0);
    EXPECT_EQ(GetParam().indexGone ? QByteArray() : ReadAll(indexPath), indexBytes);
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files), before);
}

// NoIndex includes the changes as well, so it expects the same hits as StaleIndex and differs in
// how many files are read directly.
INSTANTIATE_TEST_SUITE_P(ReadOnly, SearchToolReadOnlyTest,
                         testing::Values(ReadOnlyRow{"CurrentIndex", false, false},
                                         ReadOnlyRow{"StaleIndex", true, false},
                                         ReadOnlyRow{"NoIndex", true, true}),
                         RowName());

} // namespace
