/*
 * Drives a StoreIndex over a temporary store of hand-written listing pages and checks the
 * programmes it streams and the hits it finds. Pages are put under listing names, SyncAll takes
 * them in, and only then do the tests stream or search; a later change to the folder is followed
 * by another sync. The name a page is put under sets its region, band and day, so one fixture can
 * stand for several days or regions. Streams are compared as text lines and searches as lists of
 * titles, so order counts in both.
 */
#include "core/program_context.h"
#include "guide/programme_reader.h"
#include "index/store_index.h"
#include "support/index_file.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Listings of VHF in 東京 written by hand (tests/fixtures/guide): the 5th with programmes up to
// 03:40 of the 6th, the 6th whose Ａ局 goes on from the night before until 05:10.
const QString kFifth = QStringLiteral("10820270105.htm");
const QString kSixth = QStringLiteral("10820270106.htm");
// The name carries the place in the scope: a leading 1 for band 0, two digits for the region, then
// the date. 10820270107 is thus region 8 on 7 January 2027.
const QString kSeventh = QStringLiteral("10820270107.htm");

QByteArray Fixture(const char* name) {
    return ReadAll(QStringLiteral(DRAVOLIN_FIXTURES "/guide/") + QLatin1String(name));
}

// Each test gets a fresh folder. The members are public because the steps of StopStep call Put and
// Remove through a reference to this base, which protected access would not allow.
class ProgrammeIndexTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir().mkpath(HtmlFolder(Folder())));
    }
    QString Folder() const { return m_folder.path(); }
    // Truncating makes a second Put under the same name replace the page whole. The return type
    // has to be void for the ASSERT macros, and a failed one leaves this helper only, not the
    // calling test.
    void Put(const QString& name, const char* fixture) const {
        QFile file(ListingPath(Folder(), name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray bytes = Fixture(fixture);
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    void Remove(const QString& name) const {
        ASSERT_TRUE(QFile::remove(ListingPath(Folder(), name)));
    }
    // "channel start-stop title" of every programme streamed from the scope.
    QStringList Streamed(StoreIndex& index, const ProgrammeScope& scope,
                         ProgrammeStreamOutcome* outcome = nullptr) const {
        QStringList lines;
        const ProgrammeStreamOutcome got =
            index.StreamProgrammes(scope, [&lines](const guide::Programme& programme) {
                // The day is written with both times, since programmes run past midnight: "06
                // 03:40-06 05:10" would otherwise not show which day it stops on.
                lines.append(programme.channel + QLatin1Char(' ') +
                             programme.start.toString(QStringLiteral("dd HH:mm")) +
                             QLatin1Char('-') +
                             programme.stop.toString(QStringLiteral("dd HH:mm")) +
                             QLatin1Char(' ') + programme.title);
                // True asks for the next programme; false would end the stream here.
                return true;
            });
        // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns
        // a value.
        EXPECT_TRUE(got.ok);
        if (outcome != nullptr) {
            *outcome = got;
        }
        return lines;
    }

private:
    // Outlives the StoreIndex of a test body, whose locals are destroyed before the fixture, so
    // the index is gone before its folder is removed.
    QTemporaryDir m_folder;
};

// Bands stay empty, which takes in every band. The days count from the 5th itself, so Fifth(3)
// covers the 5th to the 7th.
ProgrammeScope Fifth(int days = 1) {
    ProgrammeScope scope;
    scope.regions = {8};
    scope.from = QDate(2027, 1, 5);
    scope.days = days;
    return scope;
}

// Each step changes the store and syncs; the last programmes of the 5th then stop where the
// 6th's listing (while stored) says, else at the day's end.
struct StopStep {
    const char* name;
    std::function<void(ProgrammeIndexTest&)> change;
    // Start and stop of the channel's last programme, in the form Streamed writes them.
    const char* lastOfA;
    const char* lastOfB;
};

// Alone, the 5th ends Ａ局's programme of 03:40 with the listing day, at 04:00; the 6th shows it
// going on until 05:10. Ｂ局 begins a new programme at 04:00 on the 6th, so its last stop is 04:00
// at every step.
TEST_F(ProgrammeIndexTest, StopsWaitingForTheNextDayAreSettledWhenItComesAndGoes) {
    // The order matters: the steps share one store and one open index, and each starts from what
    // the one before left.
    const std::vector<StopStep> steps = {
        {"the 5th alone", [](ProgrammeIndexTest& test) { test.Put(kFifth, "hours_0_3.htm"); },
         "06 03:40-06 04:00", "06 02:00-06 04:00"},
        {"the 6th comes", [](ProgrammeIndexTest& test) { test.Put(kSixth, "next_day.htm"); },
         "06 03:40-06 05:10", "06 02:00-06 04:00"},
        {"the 6th is indexed anew",
         [](ProgrammeIndexTest& test) {
             // No sync falls between the two calls, so the index meets the same page written again
             // and must still keep the 05:10 stop.
             test.Remove(kSixth);
             test.Put(kSixth, "next_day.htm");
         },
         "06 03:40-06 05:10", "06 02:00-06 04:00"},
        {"the 6th goes", [](ProgrammeIndexTest& test) { test.Remove(kSixth); }, "06 03:40-06 04:00",
         "06 02:00-06 04:00"},
        {"the 6th comes before the 5th is indexed anew",
         [](ProgrammeIndexTest& test) {
             // Both listings change before a single sync, and the 5th's rows are made anew while
             // the 6th is already stored; the stop must still come out at 05:10.
             test.Put(kSixth, "next_day.htm");
             test.Remove(kFifth);
             test.Put(kFifth, "hours_0_3.htm");
         },
         "06 03:40-06 05:10", "06 02:00-06 04:00"},
    };
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    for (const StopStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*this);
        ASSERT_TRUE(index.SyncAll());
        const QStringList fifth = Streamed(index, Fifth());
        ASSERT_EQ(fifth.size(), 9);
        EXPECT_EQ(fifth[3], Text("Ａ局 ") + QLatin1String(step.lastOfA) + Text(" 夜明けの音楽"));
        EXPECT_EQ(fifth[8], Text("Ｂ局 ") + QLatin1String(step.lastOfB) + Text(" Ｂ2"));
    }
}

TEST_F(ProgrammeIndexTest, StreamsByDayAndChannelAndCountsListingsNotRead) {
    Put(kFifth, "hours_0_3.htm");
    Put(kSixth, "next_day.htm");
    Put(kSeventh, "no_hours.htm");
    // Another region and another band stay out of the scope.
    Put(QStringLiteral("12520270105.htm"), "plain.htm");
    // The leading 2 is another band of the same region, kept out by the scope's bands; the listing
    // above is kept out by its region, 25.
    Put(QStringLiteral("20820270105.htm"), "plain.htm");
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    ProgrammeScope scope = Fifth(3);
    scope.bands = {0};
    ProgrammeStreamOutcome outcome;
    const QStringList lines = Streamed(index, scope, &outcome);
    EXPECT_EQ(outcome.listingsRead, 2);
    // The 7th lies within the three days but gives no programmes; it is counted here and does not
    // fail the stream.
    EXPECT_EQ(outcome.listingsUnread, 1);
    // Nine from the 5th and three from the 6th. What Ａ局 shows until 05:10 on the 6th belongs to
    // the 5th's last programme and is not counted twice.
    EXPECT_EQ(outcome.programmes, 12);
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], Text("Ａ局 05 22:00-05 23:00 Ａ22"));
    EXPECT_EQ(lines[9], Text("Ａ局 06 05:10-07 04:00 体操"));
    EXPECT_EQ(lines[10], Text("Ｂ局 06 04:00-06 05:00 朝のニュース"));
    EXPECT_EQ(lines[11], Text("Ｂ局 06 05:00-07 04:00 Ｂ５"));

    // Every band and region in number order; a stop of the stream ends it at once.
    qsizetype taken = 0;
    // The callback returns true for the first two programmes and false for the third. The third
    // still counts as streamed, and a stop asked for is no failure, so ok stays true.
    const ProgrammeStreamOutcome stopped =
        index.StreamProgrammes(ProgrammeScope{{}, {}, QDate(2027, 1, 5), 1},
                               [&taken](const guide::Programme&) { return ++taken < 3; });
    EXPECT_TRUE(stopped.ok);
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(stopped.programmes, 3);
    qsizetype all = 0;
    QList<RegionNumber> regions;
    index.StreamProgrammes(ProgrammeScope{{}, {}, QDate(2027, 1, 5), 1},
                           [&](const guide::Programme& programme) {
                               // A region is noted only when it differs from the last one, so a
                               // region that came back later would show as a third entry.
                               ++all;
                               if (regions.isEmpty() || regions.back() != programme.region) {
                                   regions.append(programme.region);
                               }
                               return true;
                           });
    // Nine from the 5th's page of region 8, and five from each of the two plain pages.
    EXPECT_EQ(all, 9 + 5 + 5);
    EXPECT_EQ(regions, (QList<RegionNumber>{8, 25}));
}

TEST_F(ProgrammeIndexTest, AFileIndexedAnewReplacesItsProgrammes) {
    Put(kFifth, "plain.htm");
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    EXPECT_EQ(Streamed(index, Fifth()).size(), 5);
    Remove(kFifth);
    Put(kFifth, "two_marks.htm");
    ASSERT_TRUE(index.SyncAll());
    const QStringList lines = Streamed(index, Fifth());
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], Text("ＮＨＫ総合 05 20:00-05 21:00 大河ドラマ 第1回"));
    Remove(kFifth);
    ASSERT_TRUE(index.SyncAll());
    EXPECT_TRUE(Streamed(index, Fifth()).isEmpty());
    // Starts at -1 so that a query that never hands over a row cannot pass for a count of 0.
    qint64 rows = -1;
    // Counts the stored rows directly, because texts left behind without a programme would not
    // show in a stream.
    index_file::Query(Folder(), "SELECT count(*) FROM texts",
                      [&rows](sqlite3_stmt* row) { rows = sqlite3_column_int64(row, 0); });
    EXPECT_EQ(rows, 0);
}

// Keeps the order of the hits. A hit without a programme stands for an hour of a listing and gets
// a placeholder, so it cannot pass for a title.
QStringList HitTitles(const SearchResult& result) {
    QStringList titles;
    for (const IndexHit& hit : result.hits) {
        titles.append(hit.programme ? hit.programme->title : QStringLiteral("(hour)"));
    }
    return titles;
}

struct MarkQueryRow {
    const char* name;
    const char* query;
    std::vector<const char*> titles;
};

// The base is a testing::Test already, so only the parameter interface is added; TestWithParam
// would bring in a second Test.
class MarkQueryTest : public ProgrammeIndexTest,
                      public ::testing::WithParamInterface<MarkQueryRow> {};

// 大河ドラマ has the mark 新; 新春ニュース has 新 in its title and no mark.
TEST_P(MarkQueryTest, AMarkIsAWordOfItsProgrammeAndMarkAsksForTheMarkAlone) {
    Put(kFifth, "two_marks.htm");
    const QByteArray plain = Fixture("plain.htm");
    QFile sixth(ListingPath(Folder(), kSixth));
    ASSERT_TRUE(sixth.open(QIODevice::WriteOnly));
    // The replacement edits a copy and changes one title, which puts 新 into the text of a
    // programme without giving it the mark.
    sixth.write(
        QByteArray(plain).replace(Text("気象情報").toUtf8(), Text("新春ニュース").toUtf8()));
    // Closed before the sync, as buffered bytes may not have reached the file yet.
    sixth.close();
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    QStringList expected;
    for (const char* title : GetParam().titles) {
        expected.append(Text(title));
    }
    EXPECT_EQ(HitTitles(index.Search(ParseQuery(Text(GetParam().query)))), expected);
}

// Every word must be met by one and the same programme: marks spread over two programmes give no
// hit. In "新 -mark:新" the first word finds both titles and the second takes away the one with the
// mark.
INSTANTIATE_TEST_SUITE_P(
    Queries, MarkQueryTest,
    testing::Values(MarkQueryRow{"MarkOrText", "新", {"大河ドラマ 第1回", "新春ニュース"}},
                    MarkQueryRow{"MarkAlone", "mark:新", {"大河ドラマ 第1回"}},
                    MarkQueryRow{"FullWidthMarkAlone", "ｍａｒｋ：字", {"大河ドラマ 第1回"}},
                    MarkQueryRow{"NotTheMark", "新 -mark:新", {"新春ニュース"}},
                    MarkQueryRow{"MarkInQuotesIsText", "\"mark:新\"", {}},
                    MarkQueryRow{"TwoMarksOfOneProgramme", "mark:新 mark:字", {"大河ドラマ 第1回"}},
                    MarkQueryRow{"MarksOfTwoProgrammes", "mark:新 mark:再", {}}),
    RowName());

// ニュース on the 5th at 05:00, on the 6th at 21:00 on two channels (on air until the day's end),
// on the 7th at 04:00.
TEST_F(ProgrammeIndexTest, WhatIsOnAirAndToComeComesFirstThenThePastLatestFirst) {
    Put(kFifth, "plain.htm");
    Put(kSixth, "two_marks.htm");
    Put(kSeventh, "next_day.htm");
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    // With no time set, hits come in order of time, earliest first.
    SearchScope scope;
    EXPECT_EQ(HitTitles(index.Search(ParseQuery(Text("ニュース")), scope)),
              (QStringList{Text("ニュース"), Text("ニュース９"), Text("ニュースゼロ"),
                           Text("朝のニュース")}));
    // At 21:30 the two programmes of 21:00 are on air and lead, then comes the 7th. The past one
    // of the 5th would be fourth and falls to the limit of 3, while total still counts it.
    scope.now = guide::JapanInstant(QDate(2027, 1, 6), QTime(21, 30));
    const SearchResult result = index.Search(ParseQuery(Text("ニュース")), scope, 3);
    EXPECT_EQ(HitTitles(result),
              (QStringList{Text("ニュース９"), Text("ニュースゼロ"), Text("朝のニュース")}));
    EXPECT_EQ(result.total, 4);
    // Now all four are past, so the days run backwards, but the two that start together keep their
    // order.
    scope.now = guide::JapanInstant(QDate(2027, 1, 8), QTime(12, 0));
    EXPECT_EQ(HitTitles(index.Search(ParseQuery(Text("ニュース")), scope)),
              (QStringList{Text("朝のニュース"), Text("ニュース９"), Text("ニュースゼロ"),
                           Text("ニュース")}));
}

TEST_F(ProgrammeIndexTest, AListingNotReadAsAGridIsSearchedByHourAndCounted) {
    Put(kFifth, "plain.htm");
    Put(kSixth, "under_90_percent.htm");
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    const SearchResult result = index.Search(ParseQuery(Text("Ａ5")));
    EXPECT_EQ(result.unreadListings, 1);
    // Ａ5 stands in the hour of 5時 only.
    ASSERT_EQ(result.hits.size(), 1);
    // No programmes could be read from this listing, so the hit names only the file and the hour.
    EXPECT_FALSE(result.hits[0].programme);
    EXPECT_EQ(result.hits[0].file, kSixth);
    EXPECT_EQ(result.hits[0].hour, 5);
    EXPECT_EQ(index.Search(ParseQuery(Text("Ｂ局の番組"))).total, 5);
}

} // namespace
