#include "core/catalogue.h"
#include "core/modinifile.h"
#include "index/store_index.h"
#include "index/watch_words.h"
#include "support/program_folder.h"
#include "ui/index_keeper.h"
#include "ui/status_note.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>
#include <optional>

namespace {

const QDate kFirstDay(2026, 12, 20);

// A listing file as the page editor writes it, in UTF-8: one hour cell with its anchor.
QByteArray Listing(const QString& text) {
    return QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                          "charset=UTF-8\"></head><body><table>\r\n<tr><td><A NAME='L21'>21"
                          "</td><td><small>%1</small></td></tr>\r\n</TABLE></BODY></HTML>")
        .arg(text)
        .toUtf8();
}

class IndexKeeperTest : public ProgramFolderTest {
protected:
    // Listings of region 8, band 0, one a day from kFirstDay; the first `withWord` hold 野球.
    QStringList PutListings(int count, int withWord = 0, int firstDay = 0) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            const QString name = ListingFileName(0, 8, kFirstDay.addDays(firstDay + i));
            Put(Html(name), Listing(i < withWord ? QStringLiteral("プロ野球中継")
                                                 : QStringLiteral("ニュース")));
            names.append(name);
        }
        return names;
    }

    // What the window would show each time the keeper says its note changed.
    struct Heard {
        QStringList notes;
        int idle = 0; // times heard while no catch-up ran
    };
    IndexKeeper& Keeper() {
        if (!m_keeper) {
            m_keeper.emplace(Folder(), m_ini, [this] {
                m_heard.notes.append(m_keeper->Note());
                m_heard.idle += m_keeper->IsCatchingUp() ? 0 : 1;
            });
        }
        return *m_keeper;
    }
    void WaitUntilIdle() {
        while (Keeper().IsCatchingUp()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    qsizetype HitsOf(const char* words) {
        return Keeper().Index().Search(ParseQuery(QString::fromUtf8(words))).total;
    }

    modIniFile m_ini{Folder()};
    Heard m_heard;
    std::optional<IndexKeeper> m_keeper;
};

// A catch-up of many files counts them in the note while it runs; a few files go in without a
// word. Either way the note is the last harvest's (none yet) once it is done, and every file is
// searchable.
struct CountCase {
    const char* name;
    int files;
    bool counted;
};

class IndexKeeperCount : public IndexKeeperTest, public testing::WithParamInterface<CountCase> {};

TEST_P(IndexKeeperCount, NoteCountsOnlyManyFiles) {
    const CountCase& row = GetParam();
    PutListings(row.files, row.files);
    Keeper().CatchUp();
    EXPECT_TRUE(Keeper().IsCatchingUp());
    WaitUntilIdle();
    ASSERT_FALSE(m_heard.notes.isEmpty());
    EXPECT_EQ(m_heard.notes.back(), QString());
    const QString counting = QStringLiteral("索引を作成中 ");
    const QString total = QStringLiteral(" / ") + QString::number(row.files);
    bool sawCount = false;
    for (const QString& note : std::as_const(m_heard.notes)) {
        if (!note.isEmpty()) {
            EXPECT_TRUE(note.startsWith(counting) && note.endsWith(total)) << note.toStdString();
            sawCount = true;
        }
    }
    EXPECT_EQ(sawCount, row.counted);
    EXPECT_EQ(m_heard.idle, 1);
    EXPECT_EQ(HitsOf("野球"), row.files);
}

INSTANTIATE_TEST_SUITE_P(Files, IndexKeeperCount,
                         testing::Values(CountCase{"few", 5, false}, CountCase{"many", 30, true}),
                         [](const testing::TestParamInfo<CountCase>& row) {
                             return row.param.name;
                         });

// Asked while it runs, the catch-up runs once more afterwards, however often it was asked; what
// came into the store meanwhile is then in.
struct AgainCase {
    const char* name;
    int asks;
    int runs;
};

class IndexKeeperAgain : public IndexKeeperTest, public testing::WithParamInterface<AgainCase> {};

TEST_P(IndexKeeperAgain, AskedWhileRunningRunsOnceMore) {
    const AgainCase& row = GetParam();
    PutListings(30);
    Keeper().CatchUp();
    PutListings(1, 1, 40);
    for (int ask = 1; ask < row.asks; ++ask) {
        Keeper().CatchUp();
    }
    WaitUntilIdle();
    EXPECT_EQ(m_heard.idle, row.runs);
    if (row.asks > 1) {
        EXPECT_EQ(HitsOf("野球"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Asks, IndexKeeperAgain,
                         testing::Values(AgainCase{"once", 1, 1}, AgainCase{"twice", 2, 2},
                                         AgainCase{"thrice", 3, 2}),
                         [](const testing::TestParamInfo<AgainCase>& row) {
                             return row.param.name;
                         });

// What a harvest wrote is in the index when it ends, and the note says what it changed and, while
// watch words are saved, how many new hits they have in what it wrote (not in the rest).
struct HarvestCase {
    const char* name;
    const char* watchWord; // none: nullptr
    std::optional<std::int64_t> newHits;
};

class IndexKeeperHarvest : public IndexKeeperTest,
                           public testing::WithParamInterface<HarvestCase> {};

TEST_P(IndexKeeperHarvest, NoteCountsTheWatchWordsInWhatItWrote) {
    const HarvestCase& row = GetParam();
    if (row.watchWord != nullptr) {
        ASSERT_TRUE(AddWatchWord(m_ini, QString::fromUtf8(row.watchWord)));
    }
    PutListings(3, 3, 10); // stored before, not written by the harvest
    Keeper().CatchUp();
    WaitUntilIdle();
    Keeper().CountNewHits({}, 0);
    ASSERT_FALSE(Keeper().Note().isEmpty());

    Keeper().HarvestStarting();
    EXPECT_EQ(Keeper().Note(), QString()) << "a harvest clears the last one's note";
    QSet<QString> written;
    for (const QString& name : PutListings(4, 2)) {
        Keeper().ListingWritten(name);
        written.insert(name);
    }
    EXPECT_TRUE(Keeper().HarvestEnded());
    Keeper().CountNewHits(written, 4);
    EXPECT_EQ(Keeper().Note(), HarvestNote(4, row.newHits));
    EXPECT_EQ(m_heard.notes.back(), Keeper().Note());
    EXPECT_EQ(HitsOf("野球"), 5);
    Keeper().ClearNote();
    EXPECT_EQ(Keeper().Note(), QString());
}

INSTANTIATE_TEST_SUITE_P(WatchWords, IndexKeeperHarvest,
                         testing::Values(HarvestCase{"none", nullptr, std::nullopt},
                                         HarvestCase{"hit", "野球", 2},
                                         HarvestCase{"no_hit", "相撲", 0}),
                         [](const testing::TestParamInfo<HarvestCase>& row) {
                             return row.param.name;
                         });

} // namespace
