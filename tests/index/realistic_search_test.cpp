/*
 * Checks the index's search against a slow reference that reads every listing's programmes anew.
 * One store of 18 generated listings, three regions by two bands by three days, is written before
 * the first query and shared by all of them. Each query then syncs a StoreIndex of its own on that
 * folder, searches it, and compares the set of programme keys with the one the plain scan
 * collects. Neither side knows the expected hits beforehand, so bounds on their number keep a
 * comparison from passing on too little.
 */
#include "core/catalogue.h"
#include "core/program_context.h"
#include "guide/programme_reader.h"
#include "harvest/page_editor.h"
#include "index/index_fixture.h"
#include "index/store_index.h"
#include "sample_service.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QDate kFirstDay(2027, 1, 4);

using index_fixture::ProgrammeKey;
using index_fixture::ReferenceFold;

// The query goes through ParseQuery, while words and excluded are spelled out by hand for the
// scan. A mistake in parsing therefore shows as a difference and does not bend both sides alike.
struct QueryRow {
    const char* name;
    const char* query;
    QStringList words; // as the plain scan looks for them
    QStringList excluded;
    RegionNumber region; // 0: every region
    qsizetype atLeast;   // hits the plain scan must find, so a row never passes on nothing
    qsizetype atMost;    // and at most: a rare word stays rare
};

// Listings in the realistic vocabulary, where most words are in a few programmes: whatever the
// index narrows its scan by, its hits are those of reading every listing's programmes.
class RealisticSearchTest : public ::testing::TestWithParam<QueryRow> {
protected:
    // Runs once for the whole suite, as generating and writing the listings for every query would
    // only repeat the same work.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<QTemporaryDir>();
        const QString folder = s_folder->path();
        QDir().mkpath(HtmlFolder(folder));
        // Each pair ties the code the sample service takes to the number used in the listing's
        // file name; the two must mean the same region or band.
        for (const auto& [regionCode, region] :
             {std::pair{"tokyo", 8}, std::pair{"osaka", 25}, std::pair{"nawa", 47}}) {
            for (const auto& [bandCode, band] : {std::pair{"vhf", 0}, std::pair{"bs_digital", 2}}) {
                for (int day = 0; day < 3; ++day) {
                    const QDate date = kFirstDay.addDays(day);
                    TextList list3{true, {}};
                    // The sample page is stored as EditListingPage returns it, not as the service
                    // made it.
                    const QByteArray listing =
                        EditListingPage(sample::ListingPage(QString::fromLatin1(bandCode),
                                                            QString::fromLatin1(regionCode), date,
                                                            date, 7, sample::Vocabulary::Realistic),
                                        list3, {});
                    QFile file(ListingPath(
                        folder, ListingFileName(BandNumber(band), RegionNumber(region), date)));
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    ASSERT_EQ(file.write(listing), listing.size());
                }
            }
        }
    }
    // Removes the folder after the last query, not as late as the destruction of statics.
    static void TearDownTestSuite() { s_folder.reset(); }

    static QString Folder() { return s_folder->path(); }

    // Uses the programme reader but nothing of the index, and folds text with ReferenceFold, so
    // its result can serve as the measure for the search.
    static QSet<QString> PlainScan(const QueryRow& row) {
        QSet<QString> hits;
        // Takes the test for a single word as its argument, so one rule serves every programme:
        // all words present and no excluded one. An empty excluded list rules nothing out.
        const auto hitBy = [&row](const auto& has) {
            return std::all_of(row.words.cbegin(), row.words.cend(), has) &&
                   std::none_of(row.excluded.cbegin(), row.excluded.cend(), has);
        };
        for (const QString& name : QDir(HtmlFolder(Folder())).entryList(QDir::Files)) {
            // The name is parsed without a check, which holds as long as the folder has only files
            // named by ListingFileName.
            if (row.region != 0 && ParseListingName(name)->region != row.region) {
                continue;
            }
            QFile file(ListingPath(Folder(), name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            const guide::ReadResult read = guide::ReadProgrammes(file.readAll(), name);
            EXPECT_TRUE(read.report.Readable()) << name.toStdString();
            for (const guide::Programme& programme : read.programmes) {
                // Title, text and each mark stay separate fields. A word must lie within one of
                // them, but two words may be met in different ones, such as ニュース in the title and
                // 山田太郎 in the text.
                QStringList fields{ReferenceFold(programme.title), ReferenceFold(programme.text)};
                for (const QString& mark : programme.marks) {
                    fields.append(ReferenceFold(mark));
                }
                const auto has = [&fields](const QString& word) {
                    return std::any_of(fields.cbegin(), fields.cend(),
                                       [folded = ReferenceFold(word)](const QString& field) {
                                           return field.contains(folded);
                                       });
                };
                if (hitBy(has)) {
                    hits.insert(ProgrammeKey(name, programme));
                }
            }
        }
        return hits;
    }

private:
    // Static because the suite's set-up and tear-down run without a fixture object.
    static inline std::unique_ptr<QTemporaryDir> s_folder;
};

TEST_P(RealisticSearchTest, HitsEqualThoseOfReadingEveryProgramme) {
    const QueryRow& row = GetParam();
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    const QSet<QString> expected = PlainScan(row);
    // Bounds the scan's own count, so that two empty results cannot agree unnoticed; only the row
    // for a word found nowhere allows 0.
    EXPECT_GE(expected.size(), row.atLeast);
    EXPECT_LE(expected.size(), row.atMost);
    SearchScope scope;
    scope.region = row.region;
    // The limit of 1,048,576 is far above the largest atMost of 5000, so no hit is cut off and
    // total must equal the number of hits.
    const SearchResult result = index.Search(ParseQuery(Text(row.query)), scope, 1 << 20);
    QSet<QString> actual;
    for (const IndexHit& hit : result.hits) {
        // Fatal, because the next line dereferences the programme.
        ASSERT_TRUE(hit.programme.has_value()) << hit.file.toStdString();
        actual.insert(ProgrammeKey(hit.file, *hit.programme));
    }
    EXPECT_EQ(result.total, result.hits.size());
    // The set drops repeated keys, so a programme hit twice would make it smaller than the list.
    EXPECT_EQ(actual.size(), result.hits.size()) << "a programme is hit once";
    EXPECT_EQ(actual, expected);
}

// Some rows type a word in another form than the scan looks for: half-width ﾛｰﾄﾞｼｮｰ must find what
// ロードショー finds. The bounds leave room around the true count and are no exact figures.
INSTANTIATE_TEST_SUITE_P(
    Queries, RealisticSearchTest,
    testing::Values(
        QueryRow{"CommonWord", "ニュース", {Text("ニュース")}, {}, 0, 500, 5000},
        QueryRow{"CommonWordInView", "ニュース", {Text("ニュース")}, {}, 8, 150, 2000},
        QueryRow{"RareKanji", "堺", {Text("堺")}, {}, 0, 1, 20},
        QueryRow{"Person", "山田太郎", {Text("山田太郎")}, {}, 0, 100, 2000},
        QueryRow{"RarePerson", "高橋隆", {Text("高橋隆")}, {}, 0, 1, 5},
        QueryRow{"Team", "東京スワンズ", {Text("東京スワンズ")}, {}, 0, 1, 100},
        QueryRow{"AsciiForFullWidth", "j1リーグ", {Text("j1リーグ")}, {}, 0, 1, 200},
        QueryRow{"HashAndDigits", "#1", {Text("#1")}, {}, 0, 50, 2000},
        QueryRow{"LatinLowerCase", "tokyo", {Text("tokyo")}, {}, 0, 1, 200},
        QueryRow{"Entity", "&", {Text("&")}, {}, 0, 10, 500},
        QueryRow{"EntityBeyondShiftJis", "♡", {Text("♡")}, {}, 0, 10, 500},
        QueryRow{"HalfWidthKatakana", "ﾛｰﾄﾞｼｮｰ", {Text("ロードショー")}, {}, 0, 10, 500},
        QueryRow{"TitleAndCast",
                 "ニュース 山田太郎",
                 {Text("ニュース"), Text("山田太郎")},
                 {},
                 0,
                 5,
                 200},
        QueryRow{"TwoWordsInARegion", "映画 監督", {Text("映画"), Text("監督")}, {}, 25, 10, 500},
        QueryRow{"LeftOut", "プロ野球 -ドーム", {Text("プロ野球")}, {Text("ドーム")}, 0, 10, 500},
        QueryRow{"Nowhere", "存在しない番組", {Text("存在しない番組")}, {}, 0, 0, 0}),
    RowName());

} // namespace
