/*
 * Checks the search index of a folder of listings by comparing it with independent answers. Query
 * rows are answered both by StoreIndex and by a plain scan of the files, and the two sets of hits
 * must be equal. The other tests write, remove, damage or plant files, let an index catch up
 * through Apply or SyncAll, and then search it or compare its rows with those of a rebuild. The
 * order is Open, then SyncAll or Apply, then Search; where a test needs the state left on disk,
 * the first index lives in a block of its own and is gone before the files change.
 */
#include "guide/programme_reader.h"
#include "index/index_fixture.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>

namespace {

using index_fixture::IndexStoreTest;
using index_fixture::ProgrammeKey;
using index_fixture::ReferenceFold;

// The plain way to answer a query: read every file, cut it at its hour anchors, strip and fold
// each block, and look for the words.
QString ReferenceBlockText(QString block) {
    // Comments go first and leave nothing behind, so a word with a comment inside it joins up
    // again. The lazy match ends at the nearest closing mark, and the dot also matches line
    // breaks, so a comment over several lines goes too.
    block.remove(QRegularExpression(QStringLiteral("<!--.*?-->"),
                                    QRegularExpression::DotMatchesEverythingOption));
    // The element goes with its content, and the back-reference makes a script end only at a
    // closing script tag. It must run before the general tag removal, which would take the tags
    // alone and leave the code standing as text.
    block.replace(QRegularExpression(QStringLiteral("<(script|style)\\b.*?</\\1\\s*>"),
                                     QRegularExpression::CaseInsensitiveOption |
                                         QRegularExpression::DotMatchesEverythingOption),
                  QStringLiteral(" "));
    // Tags that break the line or the cell become a space, so the words on either side stay apart.
    // This has to come before the next removal, which would join them.
    block.replace(
        QRegularExpression(QStringLiteral("</?(br|p|div|td|th|tr|table|tbody|thead|li|"
                                          "ul|ol|hr|h[1-6]|title|center|address)\\b[^>]*>"),
                           QRegularExpression::CaseInsensitiveOption),
        QStringLiteral(" "));
    // The tags still left, such as b or font, vanish without a space: ラ<b>イブ</b> reads as ライブ. A
    // letter must follow the bracket, so "< 5" stays text.
    block.remove(QRegularExpression(QStringLiteral("</?[a-zA-Z][^>]*>")));
    // Entities are decoded only after the tags are gone, so an escaped <script> in a listing stays
    // as searchable text and is not stripped as a tag.
    block.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    block.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    block.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    block.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // Last of the entities: decoded earlier, "&amp;lt;" would turn into "&lt;" and then into "<",
    // one step too far.
    block.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    // simplified() trims the ends and turns each run of white space into one space, so the spaces
    // put in above never pile up between two words.
    return ReferenceFold(block).simplified();
}

// A hit as "file hour" for an hour, "file channel start title" for a programme.
using Hits = QSet<QString>;

QString HourKey(const QString& file, int hour) {
    return file + QLatin1Char(' ') + QString::number(hour);
}

// A listing the reader reads is searched by programme: each word in its title, its other text or
// one of its marks. Any other by hour, in the text between two anchors.
Hits ReferenceScan(const QString& folder, const QStringList& words, const QStringList& excluded) {
    // A set, so an hour or programme that matches in several places counts once.
    Hits hits;
    // Matches <a name='L4'> with single, double or no quotes, and captures the digits, here 4.
    const QRegularExpression anchor(QStringLiteral("<a\\s+name\\s*=\\s*['\"]?L(\\d+)[^>]*>"),
                                    QRegularExpression::CaseInsensitiveOption);
    // One rule for both kinds of block: each wanted word must be there and no excluded one. The
    // caller passes in what "there" means.
    const auto hitBy = [&words, &excluded](const auto& has) {
        return std::all_of(words.cbegin(), words.cend(), has) &&
               std::none_of(excluded.cbegin(), excluded.cend(), has);
    };
    for (const QString& name : QDir(HtmlFolder(folder)).entryList(QDir::Files)) {
        const QByteArray bytes = ReadAll(ListingPath(folder, name));
        // The programmes come from the reader itself, so what this scan works out on its own is
        // the matching, not the cutting of a listing into programmes.
        const guide::ReadResult read = guide::ReadProgrammes(bytes, name);
        if (read.report.Readable()) {
            for (const guide::Programme& programme : read.programmes) {
                // The fields stay separate strings, so a word cannot match across the seam between
                // title and text. Two words of one query may still lie in different fields.
                QStringList fields{ReferenceFold(programme.title), ReferenceFold(programme.text)};
                for (const QString& mark : programme.marks) {
                    fields.append(ReferenceFold(mark));
                }
                const auto has = [&fields](const QString& word) {
                    const QString folded = ReferenceFold(word);
                    return std::any_of(fields.cbegin(), fields.cend(),
                                       [&folded](const QString& f) { return f.contains(folded); });
                };
                if (hitBy(has)) {
                    hits.insert(ProgrammeKey(name, programme));
                }
            }
            continue;
        }
        // The charset is looked for in the first 300 bytes only, in any letter case. A page that
        // does not name UTF-8 there is decoded as windows-31j, which also covers pages labelled
        // Shift_JIS.
        const bool utf8 = bytes.left(300).toLower().contains("charset=utf-8");
        QStringDecoder decoder(utf8 ? "UTF-8" : "windows-31j");
        const QString text = decoder.decode(bytes);
        QRegularExpressionMatchIterator anchors = anchor.globalMatch(text);
        // The matches are gathered first because a block ends where the next anchor starts, so
        // each step needs the one after it.
        QList<QRegularExpressionMatch> found;
        while (anchors.hasNext()) {
            found.append(anchors.next());
        }
        // With anchors L4 and L5, the first block runs from the end of the L4 tag to the start of
        // the L5 tag, and the second from the end of the L5 tag to the end of the page. Text
        // before the first anchor belongs to no hour.
        for (qsizetype i = 0; i < found.size(); ++i) {
            const qsizetype from = found[i].capturedEnd();
            const qsizetype to = i + 1 < found.size() ? found[i + 1].capturedStart() : text.size();
            const QString block = ReferenceBlockText(text.mid(from, to - from));
            const auto has = [&block](const QString& word) {
                return block.contains(ReferenceFold(word));
            };
            if (hitBy(has)) {
                hits.insert(HourKey(name, found[i].captured(1).toInt()));
            }
        }
    }
    return hits;
}

struct QueryRow {
    const char* name;
    // As a user would type it. ParseQuery has to get from here to the words below, so half-width
    // ﾆｭｰｽ is paired with ニュース.
    const char* query;
    QStringList words; // as the reference looks for them
    QStringList excluded;
    qsizetype atLeast; // hits the reference must find, so a row never passes on nothing
};

class QueryTest : public IndexStoreTest, public ::testing::WithParamInterface<QueryRow> {};

// The reference runs on the same folder as the index, and its count is checked against atLeast
// before the comparison, so two empty sets cannot agree by accident.
TEST_P(QueryTest, HitsEqualThoseOfAPlainScanByProgrammeAndByHour) {
    const QueryRow& row = GetParam();
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    const Hits expected = ReferenceScan(Folder(), row.words, row.excluded);
    ASSERT_GE(expected.size(), row.atLeast);
    // The limit of 1048576 hits is far above what the folder holds, so nothing is cut off and the
    // whole sets can be compared.
    const SearchResult result = index.Search(ParseQuery(Text(row.query)), {}, 1 << 20);
    Hits actual;
    for (const IndexHit& hit : result.hits) {
        // A hit with a programme gets the programme key and any other the hour key, the same split
        // the reference makes by whether the reader can read the listing.
        actual.insert(hit.programme ? ProgrammeKey(hit.file, *hit.programme)
                                    : HourKey(hit.file, hit.hour));
        EXPECT_FALSE(hit.excerpt.isEmpty()) << hit.file.toStdString() << " " << hit.hour;
        // A word that a programme's mark alone holds stands nowhere in its text.
        EXPECT_FALSE(hit.marks.isEmpty() && (!hit.programme || hit.programme->marks.isEmpty()))
            << hit.file.toStdString() << " " << hit.hour;
    }
    // Equal counts show that the limit cut nothing. The next check compares the list with the set:
    // a block returned twice would make the set smaller.
    EXPECT_EQ(result.total, result.hits.size());
    EXPECT_EQ(actual.size(), result.hits.size()) << "a block is hit once";
    EXPECT_EQ(actual, expected);
}

// The rows cover word lengths from one character up, several words, excluded words, width and case
// folding, markup, quoted phrases and marks. For "ニュース -山田太郎" a block must hold the first word and
// lack the second. The percent sign and the underscore are wildcards in an SQL LIKE pattern, so a
// row checks that they match only themselves. NothingFound alone may have no hits, hence its 0.
INSTANTIATE_TEST_SUITE_P(
    Queries, QueryTest,
    testing::Values(
        QueryRow{"OneCharacter", "球", {Text("球")}, {}, 20},
        QueryRow{"TwoCharacters", "野球", {Text("野球")}, {}, 20},
        QueryRow{"ThreeCharacters", "アニメ", {Text("アニメ")}, {}, 10},
        QueryRow{"LongWord", "ドキュメンタリー", {Text("ドキュメンタリー")}, {}, 10},
        QueryRow{"TwoWords", "ニュース 山田太郎", {Text("ニュース"), Text("山田太郎")}, {}, 5},
        QueryRow{"ShortAndLongWord", "球 佐藤花子", {Text("球"), Text("佐藤花子")}, {}, 3},
        QueryRow{"NotWord", "ニュース -山田太郎", {Text("ニュース")}, {Text("山田太郎")}, 2},
        QueryRow{"OnlyShortWordsWithNot", "劇 -映画", {Text("劇")}, {Text("映画")}, 5},
        QueryRow{"HalfWidthKatakana", "ﾆｭｰｽ", {Text("ニュース")}, {}, 10},
        QueryRow{"FullWidthLatin", "ＮＨＫ", {Text("nhk")}, {}, 3},
        QueryRow{"AsciiCase", "Abc", {Text("abc")}, {}, 1},
        QueryRow{"WordSplitByATag", "ライブ", {Text("ライブ")}, {}, 1},
        QueryRow{"EntityDecoded", "<script>", {Text("<script>")}, {}, 1},
        QueryRow{"PatternCharactersAreText", "%_の\\", {Text("%_の\\")}, {}, 1},
        QueryRow{"FullWidthSpaceSeparates", "野球　中継", {Text("野球"), Text("中継")}, {}, 3},
        // A mark is a word of the programme: 新 finds the new.gif mark as well as the text.
        QueryRow{"MarkAsAWord", "新", {Text("新")}, {}, 10},
        QueryRow{"MarkAndTitle", "再 ニュース", {Text("再"), Text("ニュース")}, {}, 1},
        QueryRow{"QuotedPhrase", "\"時代劇 第1\"", {Text("時代劇 第1")}, {}, 1},
        QueryRow{
            "QuotedPhraseWithFullWidthSpace", "“ニュース　第2”", {Text("ニュース 第2")}, {}, 1},
        QueryRow{"NothingFound", "存在しない番組", {Text("存在しない番組")}, {}, 0}),
    RowName());

TEST_F(IndexStoreTest, ScopeKeepsToTheRegionAndHitsComeInBroadcastOrder) {
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    SearchScope tokyo;
    tokyo.region = 8;
    const SearchResult result = index.Search(ParseQuery(Text("ニュース")), tokyo);
    ASSERT_GT(result.total, 0);
    // The null date sorts before every valid one, so the first hit takes the branch for a new date
    // and passes. The -1 is replaced before it is ever compared.
    int last = -1;
    QDate lastDate;
    for (const IndexHit& hit : result.hits) {
        EXPECT_EQ(hit.region, 8);
        // The broadcast day starts at 4, so the small hours belong to the end of it: hour 0 counts
        // as 24 and hour 3 as 27, both after 23.
        const int order = hit.hour < 4 ? hit.hour + 24 : hit.hour;
        if (hit.date == lastDate) {
            // Equal hours are allowed, since several programmes can share one.
            EXPECT_LE(last, order) << hit.file.toStdString();
        } else {
            // Strictly later, so the hits of one date stand together and a date never comes back
            // further down.
            EXPECT_LT(lastDate, hit.date);
        }
        lastDate = hit.date;
        last = order;
    }
    // The limit shortens the list of hits but not the total, which still counts each match. The
    // region therefore has to hold at least three of them.
    const SearchResult limited = index.Search(ParseQuery(Text("ニュース")), tokyo, 3);
    EXPECT_EQ(limited.hits.size(), 3);
    EXPECT_EQ(limited.total, result.total);
}

// The query is in full-width small letters and names NHK first, yet the excerpt keeps the page's
// own spelling and the marks follow the order of the text. A mark is a start and a length: 映画劇場
// stands at 8 with length 4, and NHK at 13 with length 3.
TEST_F(IndexStoreTest, ExcerptMarksTheWordsAsTheyStandInTheText) {
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    const SearchResult result = index.Search(ParseQuery(Text("ｎｈｋ 映画劇場")));
    ASSERT_EQ(result.total, 1);
    const IndexHit& hit = result.hits.front();
    EXPECT_EQ(hit.file, kUtf8File);
    EXPECT_EQ(hit.hour, 6);
    EXPECT_EQ(hit.excerpt, Text("6 時 アニメ 映画劇場 NHK"));
    ASSERT_EQ(hit.marks.size(), 2);
    EXPECT_EQ(hit.excerpt.mid(hit.marks[0].first, hit.marks[0].second), Text("映画劇場"));
    EXPECT_EQ(hit.excerpt.mid(hit.marks[1].first, hit.marks[1].second), Text("NHK"));
}

TEST_F(IndexStoreTest, WritesAndRemovalsKeepTheIndexEqualToARebuild) {
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    // A page written anew, a new page, a page removed: each as its writer reports it.
    PutListing(kCp932File, index_fixture::HandMadeListing("Shift_JIS", {Text("時代劇 再放送")}));
    // The first list names files to read again or for the first time, the second files that are
    // gone. The file on disk is changed before each call.
    ASSERT_TRUE(index.Apply({kCp932File}, {}));
    const QString added = QStringLiteral("40120261225.htm");
    PutListing(added, index_fixture::HandMadeListing("UTF-8", {Text("競馬中継")}));
    ASSERT_TRUE(index.Apply({added}, {}));
    ASSERT_TRUE(QFile::remove(Html(kUtf8File)));
    ASSERT_TRUE(index.Apply({}, {kUtf8File}));
    // Small updates must end in the same rows as indexing the folder from nothing, so no row of an
    // old page may stay behind.
    EXPECT_EQ(IndexRows(), RebuiltRows());
    EXPECT_EQ(index.Search(ParseQuery(Text("時代劇 再放送"))).total, 1);
    EXPECT_EQ(index.Search(ParseQuery(Text("ﾗｲﾌﾞ"))).total, 0);
    // Apply must also record the state of the files it was given. Otherwise the next comparison
    // would find them changed and plan them again.
    EXPECT_TRUE(index.PlanSync().Empty());
}

// Each write, by this index or by another program's, shows in the next search, also one of a file
// that takes the place of the last one indexed.
TEST_F(IndexStoreTest, SearchesSeeEveryWriteOfThisIndexAndOfAnother) {
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    // Searching before the other index writes matters: whatever this index may keep from its first
    // search must not hide the later change.
    EXPECT_GT(index.Search(ParseQuery(Text("ﾗｲﾌﾞ"))).total, 0);
    StoreIndex other(Folder());
    ASSERT_TRUE(other.Open());
    const QString added = QStringLiteral("40120261226.htm");
    PutListing(added, index_fixture::HandMadeListing("UTF-8", {Text("競馬中継")}));
    ASSERT_TRUE(other.Apply({added}, {}));
    const auto total = [&index](const char* query) {
        return index.Search(ParseQuery(Text(query))).total;
    };
    EXPECT_EQ(total("競馬中継"), 1);
    EXPECT_EQ(total("ﾗｲﾌﾞ"), 1);

    // One file goes and another comes with no search by the first index in between, so it meets
    // both changes at once. It must drop the old text and find the new, even where the new file
    // takes over the place of the old.
    ASSERT_TRUE(QFile::remove(Html(added)));
    ASSERT_TRUE(other.Apply({}, {added}));
    const QString next = QStringLiteral("40120261227.htm");
    PutListing(next, index_fixture::HandMadeListing("UTF-8", {Text("将棋特集")}));
    ASSERT_TRUE(other.Apply({next}, {}));
    EXPECT_EQ(total("競馬中継"), 0);
    EXPECT_EQ(total("将棋特集"), 1);

    // Now the first index writes, and the same file gets a new text under its old name. The last
    // check turns the roles round: the other index must see this write too.
    ASSERT_TRUE(QFile::remove(Html(kUtf8File)));
    ASSERT_TRUE(index.Apply({}, {kUtf8File}));
    PutListing(next, index_fixture::HandMadeListing("UTF-8", {Text("鷹匠の冬")}));
    ASSERT_TRUE(index.Apply({next}, {}));
    EXPECT_EQ(total("ﾗｲﾌﾞ"), 0);
    EXPECT_EQ(total("将棋特集"), 0);
    EXPECT_EQ(total("鷹匠の冬"), 1);
    EXPECT_EQ(other.Search(ParseQuery(Text("鷹匠の冬"))).total, 1);
}

// The texts of a file's hours lie side by side in memory; a word never runs from one into the
// next.
TEST_F(IndexStoreTest, AWordNeverRunsFromOneHourIntoTheNext) {
    const QString name = QStringLiteral("40120261226.htm");
    // The two texts become hours 4 and 5 of one page, and end and begin so that 野 and 球場 would
    // form 野球場 if they were joined.
    PutListing(name, index_fixture::HandMadeListing("UTF-8", {Text("朝の野"), Text("球場から")}));
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    // Each hour's text starts with its number: "4 時 朝の野" and "5 時 球場から". Two words in two
    // hours are no hit either: both must be in one.
    for (const char* words : {"野5", "の野5 時", "朝の野5", "野 球場"}) {
        // Other listings in the folder may well hold 野 and 球場 together, so only hits in this file
        // count against the rule.
        const SearchResult result = index.Search(ParseQuery(Text(words)), {}, 1 << 20);
        EXPECT_TRUE(std::none_of(result.hits.cbegin(), result.hits.cend(),
                                 [&name](const IndexHit& hit) { return hit.file == name; }))
            << words;
    }
    // Each text is found once by itself, which shows that the file is indexed and that the misses
    // above come from the border between the hours.
    EXPECT_EQ(index.Search(ParseQuery(Text("朝の野"))).total, 1);
    EXPECT_EQ(index.Search(ParseQuery(Text("球場から"))).total, 1);
}

TEST_F(IndexStoreTest, ChangesBehindTheProgramsBackAreFoundByNameSizeAndTime) {
    {
        StoreIndex index(Folder());
        ASSERT_TRUE(index.Open());
        ASSERT_TRUE(index.SyncAll());
    }
    // Read from the index file after the first index is gone. The count is compared again after
    // the next Open, when an index started afresh would hold no files.
    const qint64 indexed = index_file::FileCount(Folder());
    ASSERT_GT(indexed, 0);
    // Copied in, rewritten and deleted by hand while no index looked.
    PutListing(QStringLiteral("30120261224.htm"),
               index_fixture::HandMadeListing("UTF-8", {Text("手で置いた番組")}));
    PutListing(kUtf8File, index_fixture::HandMadeListing("UTF-8", {Text("書き換えた番組")}));
    ASSERT_TRUE(QFile::remove(Html(QStringLiteral("10820261220.htm"))));
    // It has an hour anchor but no listing's name, so it must turn up in neither list of the plan.
    PutListing(QStringLiteral("notes.txt"), "<a name='L4'>not a listing");
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    // Opened as it was, not started afresh.
    EXPECT_EQ(index_file::FileCount(Folder()), indexed);
    const SyncPlan plan = index.PlanSync();
    // Comparing the lists also fixes their order. The rewritten file and the new one both land in
    // toIndex, because each has to be read.
    EXPECT_EQ(plan.toIndex, (QStringList{kUtf8File, QStringLiteral("30120261224.htm")}));
    EXPECT_EQ(plan.toRemove, QStringList{QStringLiteral("10820261220.htm")});
    ASSERT_TRUE(index.SyncAll());
    EXPECT_EQ(IndexRows(), RebuiltRows());
}

// Once every listing is in and html/ has stood still, a later comparison reads only the stamps of
// the listings it knows while html/ keeps its time; a name that comes, goes or is renamed changes
// that time, and a file written in place its own stamp: each is found either way.
struct StillFolderRow {
    const char* name;
    // Runs after the first index has recorded the folder and is gone, and gets the path of html/.
    std::function<void(const QString& html)> change; // the html folder
    QStringList toIndex;
    QStringList toRemove;
};

class StillFolderTest : public IndexStoreTest,
                        public ::testing::WithParamInterface<StillFolderRow> {
protected:
    // Sets the access and the modification time of a folder to now less the given seconds. It
    // returns nothing because a GoogleTest ASSERT needs a void function.
    static void SetFolderTime(const QString& folder, qint64 secondsAgo) {
        timespec times[2] = {};
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= secondsAgo;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
    }
};

TEST_P(StillFolderTest, ChangesAreFoundWhileHtmlKeepsItsTime) {
    // The fixture has just written its files, which makes the folder's time fresh. Set back an
    // hour before the sync, it counts as having stood still.
    SetFolderTime(HtmlFolder(Folder()), 3600);
    {
        StoreIndex index(Folder());
        ASSERT_TRUE(index.Open());
        ASSERT_TRUE(index.SyncAll());
    }
    // A time above 0 proves that the sync recorded the folder's time. Without this check the rows
    // could pass by a full comparison and never try the short way.
    qint64 recorded = 0;
    ASSERT_TRUE(
        index_file::Query(Folder(), "SELECT mtime FROM listed", [&recorded](sqlite3_stmt* row) {
            recorded = sqlite3_column_int64(row, 0);
        }));
    ASSERT_GT(recorded, 0);
    // An ASSERT that fails inside the change ends only that function, not this test, so the plan
    // is still compared afterwards.
    GetParam().change(HtmlFolder(Folder()));
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    const SyncPlan plan = index.PlanSync();
    EXPECT_EQ(plan.toIndex, GetParam().toIndex);
    EXPECT_EQ(plan.toRemove, GetParam().toRemove);
    ASSERT_TRUE(index.SyncAll());
    EXPECT_EQ(IndexRows(), RebuiltRows());
}

// Writing in place changes only the file's own time, while adding, removing and renaming change
// the folder's. A rename is planned as two steps: the new name to index and the old one to remove.
INSTANTIATE_TEST_SUITE_P(
    Still, StillFolderTest,
    testing::Values(
        StillFolderRow{"NothingChanged", [](const QString&) {}, {}, {}},
        StillFolderRow{"WrittenInPlace",
                       [](const QString& html) {
                           QFile file(JoinPath(html, QStringLiteral("22520261222.htm")));
                           ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                           file.write(
                               index_fixture::HandMadeListing("UTF-8", {Text("書き換えた番組")}));
                       },
                       {QStringLiteral("22520261222.htm")},
                       {}},
        StillFolderRow{"Added",
                       [](const QString& html) {
                           QFile file(JoinPath(html, QStringLiteral("30120261224.htm")));
                           ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                           file.write(
                               index_fixture::HandMadeListing("UTF-8", {Text("新しい番組")}));
                       },
                       {QStringLiteral("30120261224.htm")},
                       {}},
        StillFolderRow{"Removed",
                       [](const QString& html) {
                           ASSERT_TRUE(
                               QFile::remove(JoinPath(html, QStringLiteral("22520261222.htm"))));
                       },
                       {},
                       {QStringLiteral("22520261222.htm")}},
        StillFolderRow{"Renamed",
                       [](const QString& html) {
                           ASSERT_TRUE(
                               QFile::rename(JoinPath(html, QStringLiteral("22520261222.htm")),
                                             JoinPath(html, QStringLiteral("22520261223.htm"))));
                       },
                       {QStringLiteral("22520261223.htm")},
                       {QStringLiteral("22520261222.htm")}}),
    RowName());

struct DamageRow {
    const char* name;
    std::function<void(const QString& path)> damage;
};

class DamagedIndexTest : public IndexStoreTest, public ::testing::WithParamInterface<DamageRow> {};

// The first index is gone before the damage is done, so the next Open meets the damaged file with
// nothing held in memory. Open must succeed with an empty index, and SyncAll then fills it from
// the listings, which are the real source of the data.
TEST_P(DamagedIndexTest, IsStartedAfreshAndRebuiltFromTheFiles) {
    const QString path = JoinPath(Folder(), QString::fromLatin1(kIndexFileName));
    {
        StoreIndex index(Folder());
        ASSERT_TRUE(index.Open());
        ASSERT_TRUE(index.SyncAll());
    }
    GetParam().damage(path);
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    // Started afresh: a whole index of this format, holding no file yet.
    EXPECT_EQ(index_file::Format(Folder()), kIndexFormat);
    EXPECT_EQ(index_file::FileCount(Folder()), 0);
    ASSERT_TRUE(index.SyncAll());
    EXPECT_EQ(IndexRows(), RebuiltRows());
    EXPECT_GT(index.Search(ParseQuery(Text("ニュース"))).total, 0);
}

// Replaces bytes in the middle of a file. ReadWrite keeps the rest of the content, where WriteOnly
// alone would empty the file on opening.
void Overwrite(const QString& path, qint64 at, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// No row touches the first 16 bytes, by which SQLite knows its files, so each one stays a damaged
// index and does not become a foreign file. The lengths 2 and 4 are given because the bytes
// include zeros, at which a plain string would end.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedIndexTest,
    testing::Values(
        DamageRow{"CutShort", [](const QString& path) { QFile::resize(path, 4096); }},
        DamageRow{"OlderFormat",
                  [](const QString& path) {
                      // The header's user_version field, at offset 60, big-endian.
                      Overwrite(path, 60, QByteArray("\0\0\0\0", 4));
                  }},
        // The format before programmes: rebuilt, so every listing gets them.
        DamageRow{"FormatTwo",
                  [](const QString& path) { Overwrite(path, 60, QByteArray("\0\0\0\2", 4)); }},
        // A row a programme: rebuilt, so every listing is packed in one.
        DamageRow{"FormatThree",
                  [](const QString& path) { Overwrite(path, 60, QByteArray("\0\0\0\3", 4)); }},
        // The header's own numbers of an index of ours: still ours, damaged.
        // 512 bytes, where the index's pages are larger.
        DamageRow{"PageSizeOverwritten",
                  [](const QString& path) { Overwrite(path, 16, QByteArray("\x02\0", 2)); }}),
    RowName());

// A file that is no index of ours, under the index's name: left exactly as it is, and the index
// kept under a name of its own beside it, as whole as ever.
struct ForeignRow {
    const char* name;
    // Runs before any index is opened and puts a file or a link under the index's usual name.
    std::function<void(const QString& path)> plant;
};

class ForeignIndexFileTest : public IndexStoreTest,
                             public ::testing::WithParamInterface<ForeignRow> {};

TEST_P(ForeignIndexFileTest, IsLeftAloneAndTheIndexLivesBesideIt) {
    const QString named = JoinPath(Folder(), QString::fromLatin1(kIndexFileName));
    GetParam().plant(named);
    // QFileInfo keeps what it has once read, so before.isSymLink() still tells the state from
    // before Open when it is asked again at the end.
    QFileInfo before(named);
    // A link is compared by where it points, not by content, since a dangling one has nothing to
    // read.
    const QByteArray bytes = before.isSymLink() ? QByteArray() : ReadAll(named);
    const QString target = before.symLinkTarget();
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open()) << index.Problem().toStdString();
    // The index must have moved to its own name and must say so: the note has to name the file
    // that was in the way.
    EXPECT_EQ(index.Path(), JoinPath(Folder(), QString::fromLatin1(kOwnIndexFileName)));
    EXPECT_TRUE(index.Note().contains(named)) << index.Note().toStdString();
    ASSERT_TRUE(index.SyncAll());
    EXPECT_GT(index.Search(ParseQuery(Text("ニュース"))).total, 0);
    const QFileInfo after(named);
    EXPECT_EQ(after.isSymLink(), before.isSymLink());
    EXPECT_EQ(after.symLinkTarget(), target);
    if (!before.isSymLink()) {
        EXPECT_EQ(ReadAll(named), bytes);
    }
    // A dangling link stays dangling: nothing was made where it points.
    if (before.isSymLink() && !QFileInfo::exists(target)) {
        EXPECT_FALSE(QFileInfo::exists(after.symLinkTarget()));
    }
}

// Creates the file or replaces its whole content, unlike Overwrite, which changes a part in place.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The rows run from plain text to a sound SQLite database with someone else's table, so being a
// readable database is not enough to be taken for the index. The two links differ in whether their
// target exists.
INSTANTIATE_TEST_SUITE_P(
    Foreign, ForeignIndexFileTest,
    testing::Values(
        ForeignRow{"NotADatabase",
                   [](const QString& path) { WriteBytes(path, "this is no index"); }},
        ForeignRow{"GarbageHeader",
                   [](const QString& path) { WriteBytes(path, QByteArray(8192, 'x')); }},
        ForeignRow{"SomeoneElsesDatabase",
                   [](const QString& path) {
                       sqlite3* db = nullptr;
                       ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
                       EXPECT_EQ(sqlite3_exec(db,
                                              "CREATE TABLE recipes (name TEXT);"
                                              "INSERT INTO recipes VALUES ('miso');",
                                              nullptr, nullptr, nullptr),
                                 SQLITE_OK);
                       // Closed before the test goes on, so no open handle is left on the file
                       // when the index looks at it.
                       sqlite3_close(db);
                   }},
        ForeignRow{"DanglingLink",
                   [](const QString& path) {
                       // The link is made at the index's name, and nothing ever creates the file
                       // it points to.
                       ASSERT_TRUE(QFile::link(path + QStringLiteral(".elsewhere"), path));
                   }},
        ForeignRow{"LinkToAFile",
                   [](const QString& path) {
                       WriteBytes(path + QStringLiteral(".real"), "keep me");
                       ASSERT_TRUE(QFile::link(path + QStringLiteral(".real"), path));
                   }}),
    RowName());

} // namespace
