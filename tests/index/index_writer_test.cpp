// The index's writer thread: the files a harvest names go in as they last were, the catch-up ends
// equal to a rebuild while another connection searches, and a stop at any point leaves whole files.
#include "index/index_fixture.h"
#include "index/index_writer.h"

#include <QSet>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using index_fixture::IndexStoreTest;

// The feed takes files in on its own thread, in batches while the writer is busy; when it has
// finished, the index holds every file as it last was, as a rebuild does.
TEST_F(IndexStoreTest, FedFilesAreInTheIndexOnceTheFeedHasFinished) {
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    EXPECT_EQ(index.Search(ParseQuery(Text("ナイトゲーム"))).total, 0);
    IndexWriter feed(Folder());
    ASSERT_TRUE(feed.IsOpen());
    QStringList names;
    for (int day = 0; day < 30; ++day) {
        const QString name = ListingFileName(2, 13, index_fixture::kFirstDay.addDays(day));
        names.append(name);
        PutListing(name, index_fixture::HandMadeListing("UTF-8", {Text("古い番組")}));
        feed.FileWritten(name);
        // Written again at once, perhaps while the first one is going in: the last one counts.
        PutListing(name, index_fixture::HandMadeListing(
                             "UTF-8", {Text("ナイトゲーム"), Text("第%1日").arg(day)}));
        feed.FileWritten(name);
    }
    // A file named once it is gone loses its rows.
    ASSERT_TRUE(QFile::remove(Html(names.front())));
    feed.FileWritten(names.front());
    ASSERT_TRUE(feed.Finish());
    EXPECT_EQ(index.Search(ParseQuery(Text("古い番組"))).total, 0);
    EXPECT_EQ(index.Search(ParseQuery(Text("ナイトゲーム"))).total, 29);
    EXPECT_EQ(IndexRows(), RebuiltRows());
    EXPECT_TRUE(index.PlanSync().Empty());
}

TEST(IndexWriterTest, AFolderWithoutAnIndexDropsTheNames) {
    IndexWriter feed(QStringLiteral("/proc/no-such-folder"));
    EXPECT_FALSE(feed.IsOpen());
    feed.FileWritten(QStringLiteral("10120261220.htm"));
    EXPECT_FALSE(feed.Finish());
}

class CatchUpTest : public IndexStoreTest {
protected:
    // The files a row of the index names.
    static QSet<QString> FilesOf(const QList<index_file::Row>& rows) {
        QSet<QString> files;
        for (const index_file::Row& row : rows) {
            files.insert(row.file);
        }
        return files;
    }
};

TEST_F(CatchUpTest, EndsEqualToARebuildWhileAnotherConnectionSearches) {
    // An index of before: it knows a file since removed and an older form of another.
    const QString removed = ListingFileName(1, 1, index_fixture::kFirstDay);
    PutListing(removed, index_fixture::HandMadeListing("UTF-8", {Text("消える番組")}));
    StoreIndex window(Folder());
    ASSERT_TRUE(window.Open());
    ASSERT_TRUE(window.SyncAll());
    ASSERT_TRUE(QFile::remove(Html(removed)));
    PutListing(kUtf8File, index_fixture::HandMadeListing("UTF-8", {Text("新しい番組")}));

    std::mutex lock;
    std::vector<std::pair<qsizetype, qsizetype>> progress;
    std::atomic<bool> finished{false};
    {
        IndexWriter sync(Folder());
        sync.CatchUp(
            [&](qsizetype done, qsizetype total) {
                const std::lock_guard<std::mutex> hold(lock);
                progress.emplace_back(done, total);
            },
            [&] { finished = true; });
        // The window's connection keeps answering meanwhile.
        while (!finished) {
            (void)window.Search(ParseQuery(Text("番組")));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(IndexRows(), RebuiltRows());
    EXPECT_EQ(window.Search(ParseQuery(Text("消える番組"))).total, 0);
    EXPECT_EQ(window.Search(ParseQuery(Text("新しい番組"))).total, 1);
    // Only the changed file was to be taken in: from 0 of 1 to 1 of 1.
    EXPECT_EQ(progress, (std::vector<std::pair<qsizetype, qsizetype>>{{0, 1}, {1, 1}}));
}

TEST_F(CatchUpTest, AStopLeavesOnlyWholeFilesAndTheNextRunEnds) {
    for (const int stopAfterSteps : {0, 1}) {
        SCOPED_TRACE(stopAfterSteps);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(StoreIndex(Folder()).Path() + QString::fromLatin1(suffix));
        }
        std::atomic<int> steps{0};
        std::atomic<bool> finished{false};
        {
            IndexWriter sync(Folder());
            sync.CatchUp([&](qsizetype, qsizetype) { ++steps; }, [&] { finished = true; });
            while (steps <= stopAfterSteps && !finished) {
                std::this_thread::yield();
            }
        } // stops after the step in hand
        EXPECT_TRUE(finished) << "told of its end after a stop too";
        StoreIndex index(Folder());
        ASSERT_TRUE(index.Open());
        const QList<index_file::Row> rebuilt = RebuiltRows();
        const QSet<QString> taken = FilesOf(IndexRows());
        for (const QString& file : taken) {
            QList<index_file::Row> own;
            QList<index_file::Row> whole;
            for (const index_file::Row& row : IndexRows()) {
                if (row.file == file) {
                    own.append(row);
                }
            }
            for (const index_file::Row& row : rebuilt) {
                if (row.file == file) {
                    whole.append(row);
                }
            }
            EXPECT_EQ(own, whole) << file.toStdString();
        }
        {
            std::atomic<bool> again{false};
            IndexWriter rest(Folder());
            rest.CatchUp({}, [&] { again = true; });
            while (!again) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_EQ(IndexRows(), rebuilt);
    }
}

// Files named while the writer catches up go in ahead of its next step, not after the whole store.
TEST_F(CatchUpTest, FilesNamedMeanwhileGoInAheadOfTheNextStep) {
    const QString named = ListingFileName(2, 13, index_fixture::kFirstDay);
    qsizetype hitsAtFirstStep = -1;
    std::atomic<bool> finished{false};
    {
        IndexWriter writer(Folder());
        writer.CatchUp(
            [&](qsizetype done, qsizetype) {
                if (done == 0) {
                    PutListing(named,
                               index_fixture::HandMadeListing("UTF-8", {Text("ナイトゲーム")}));
                    writer.FileWritten(named);
                } else if (hitsAtFirstStep < 0) {
                    StoreIndex other(Folder());
                    EXPECT_TRUE(other.Open());
                    hitsAtFirstStep = other.Search(ParseQuery(Text("ナイトゲーム"))).total;
                }
            },
            [&] { finished = true; });
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(writer.Finish());
    }
    EXPECT_EQ(hitsAtFirstStep, 1);
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    EXPECT_EQ(IndexRows(), RebuiltRows());
}

} // namespace
