/*
 * Runs the command-line search tool as a process of its own on the fixture's store and checks what
 * it prints and how it exits. Search puts the folder before a test's arguments, waits for the end
 * and hands back exit code and both output streams as a ToolRun. Exit code 0 means hits or help, 1
 * no hits, 2 arguments it cannot use. The folder lasts for a whole test, so a second run meets the
 * index the first one left.
 */
#include "core/modinifile.h"
#include "index/index_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

using index_fixture::IndexStoreTest;

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class SearchToolTest : public IndexStoreTest {
protected:
    ToolRun Search(QStringList arguments) const {
        // Prepending works backwards: the path goes in first so that --folder ends up before it.
        arguments.prepend(Folder());
        arguments.prepend(QStringLiteral("--folder"));
        QProcess process;
        process.start(QStringLiteral(DRAVOLIN_SEARCH_TOOL), arguments);
        // The exit code is valid only once the process has ended; a tool that never started fails
        // here as well.
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
};

TEST_F(SearchToolTest, PrintsOneLinePerHitAndBuildsTheIndexItNeeds) {
    const ToolRun run = Search({QStringLiteral("--all"), Text("ｱﾆﾒ"), Text("ＮＨＫ")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The hit is the third hour text of kUtf8File, 22520261222.htm: index 2 gives hour (2 + 4) %
    // 24 = 6, and 25 in the name is the region printed as 大阪. Half-width ｱﾆﾒ finds アニメ because
    // both sides are folded, and the excerpt shows the folded text.
    EXPECT_EQ(run.out, Text("2026/12/22\t6時\t大阪\tUHF_BS\t6 時 アニメ 映画劇場 NHK\n"));
    EXPECT_TRUE(QFile::exists(JoinPath(Folder(), QString::fromLatin1(kIndexFileName))));
}

TEST_F(SearchToolTest, JsonNamesTheFileAndTheAnchorOfEveryHit) {
    const ToolRun run = Search({QStringLiteral("--json"), QStringLiteral("--region"),
                                QStringLiteral("tokyo"), Text("野球")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonArray hits = QJsonDocument::fromJson(run.out.toUtf8()).array();
    ASSERT_FALSE(hits.isEmpty());
    for (const QJsonValue& value : hits) {
        const QJsonObject hit = value.toObject();
        const QString file = hit.value(QStringLiteral("file")).toString();
        // The second and third characters of a listing's name are its region: 10820261222.htm
        // gives 08, which is tokyo.
        EXPECT_EQ(file.mid(1, 2), QStringLiteral("08")) << file.toStdString();
        EXPECT_EQ(hit.value(QStringLiteral("region")).toString(), QStringLiteral("tokyo"));
        // Midnight is a valid hour 0, so a missing or non-numeric value becomes -1 to be told
        // apart from it.
        const int hour = hit.value(QStringLiteral("hour")).toInt(-1);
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
    // This run must find nothing, yet it leaves an index behind, so the next one has to notice the
    // new file.
    ASSERT_EQ(Search({QStringLiteral("--all"), Text("新番組")}).exitCode, 1);
    PutListing(QStringLiteral("20120261223.htm"),
               index_fixture::HandMadeListing("UTF-8", {Text("新番組 スタート")}));
    const ToolRun run = Search({QStringLiteral("--all"), Text("新番組")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.count(QLatin1Char('\n')), 1);
}

TEST_F(SearchToolTest, SearchesTheRegionInViewUnlessToldOtherwise) {
    // Region 8 is stored as the one in view, while the only text with both words belongs to region
    // 25. The plain search therefore ends with 1, and naming region 25 finds it.
    ASSERT_EQ(modIniFile(Folder()).WriteIniText(QStringLiteral("Past"), QStringLiteral("place"),
                                                QStringLiteral("8")),
              1);
    EXPECT_EQ(Search({Text("ｱﾆﾒ"), Text("ＮＨＫ")}).exitCode, 1);
    EXPECT_EQ(
        Search({QStringLiteral("--region"), QStringLiteral("25"), Text("ｱﾆﾒ"), Text("ＮＨＫ")})
            .exitCode,
        0);
}

struct ExitRow {
    const char* name;
    QStringList arguments;
    int exitCode;
};

// SearchToolTest already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second copy of that base.
class SearchToolExitTest : public SearchToolTest, public ::testing::WithParamInterface<ExitRow> {};

TEST_P(SearchToolExitTest, ExitCodeSaysWhatHappened) {
    const ToolRun run = Search(GetParam().arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err.toStdString();
    // On a usage error the message goes to the error stream alone, so a script reading the output
    // gets no stray line.
    if (GetParam().exitCode == 2) {
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(run.err.isEmpty());
    }
}

// EveryHitLeftOut asks for ＮＨＫ特集 without 特集, which that word itself contains: a valid search with
// nothing left, so 1 and not 2.
INSTANTIATE_TEST_SUITE_P(
    Exits, SearchToolExitTest,
    testing::Values(
        ExitRow{"Hits", {QStringLiteral("--all"), Text("ニュース")}, 0},
        ExitRow{"NoHits", {QStringLiteral("--all"), Text("ない番組名")}, 1},
        ExitRow{"EveryHitLeftOut", {QStringLiteral("--all"), Text("ＮＨＫ特集"), Text("-特集")}, 1},
        ExitRow{"NoWord", {QStringLiteral("--all")}, 2},
        ExitRow{"UnknownOption", {QStringLiteral("--fast"), Text("ニュース")}, 2},
        ExitRow{"UnknownRegion",
                {QStringLiteral("--region"), QStringLiteral("atlantis"), Text("a")},
                2},
        ExitRow{"AllAndRegion",
                {QStringLiteral("--all"), QStringLiteral("--region"), QStringLiteral("tokyo"),
                 Text("a")},
                2},
        ExitRow{"Help", {QStringLiteral("--help")}, 0}),
    RowName());

} // namespace
