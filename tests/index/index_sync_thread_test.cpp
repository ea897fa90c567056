// The catch-up on a thread of its own: it ends with the index equal to a rebuild, while another
// connection searches it, and a stop asked at any point leaves whole files only.
#include "index/index_sync_thread.h"
#include "index_fixture.h"

#include <QSet>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using index_fixture::IndexStoreTest;

class IndexSyncThreadTest : public IndexStoreTest {
protected:
    // The files a row of the index names.
    static QSet<QString> FilesOf(const QList<StoreIndex::Row>& rows) {
        QSet<QString> files;
        for (const StoreIndex::Row& row : rows) {
            files.insert(row.file);
        }
        return files;
    }
};

TEST_F(IndexSyncThreadTest, EndsEqualToARebuildWhileAnotherConnectionSearches) {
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
        IndexSyncThread sync(
            Folder(),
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
    EXPECT_EQ(window.Rows(), RebuiltRows());
    EXPECT_EQ(window.Search(ParseQuery(Text("消える番組"))).total, 0);
    EXPECT_EQ(window.Search(ParseQuery(Text("新しい番組"))).total, 1);
    // Only the changed file was to be taken in: from 0 of 1 to 1 of 1.
    EXPECT_EQ(progress, (std::vector<std::pair<qsizetype, qsizetype>>{{0, 1}, {1, 1}}));
}

TEST_F(IndexSyncThreadTest, AStopLeavesOnlyWholeFilesAndTheNextRunEnds) {
    for (const int stopAfterSteps : {0, 1}) {
        SCOPED_TRACE(stopAfterSteps);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(StoreIndex(Folder()).Path() + QString::fromLatin1(suffix));
        }
        std::atomic<int> steps{0};
        std::atomic<bool> finished{false};
        {
            IndexSyncThread sync(
                Folder(), [&](qsizetype, qsizetype) { ++steps; }, [&] { finished = true; });
            while (steps <= stopAfterSteps && !finished) {
                std::this_thread::yield();
            }
        } // stops after the step in hand
        EXPECT_TRUE(finished) << "told of its end after a stop too";
        StoreIndex index(Folder());
        ASSERT_TRUE(index.Open());
        const QList<StoreIndex::Row> rebuilt = RebuiltRows();
        const QSet<QString> taken = FilesOf(index.Rows());
        for (const QString& file : taken) {
            QList<StoreIndex::Row> own;
            QList<StoreIndex::Row> whole;
            for (const StoreIndex::Row& row : index.Rows()) {
                if (row.file == file) {
                    own.append(row);
                }
            }
            for (const StoreIndex::Row& row : rebuilt) {
                if (row.file == file) {
                    whole.append(row);
                }
            }
            EXPECT_EQ(own, whole) << file.toStdString();
        }
        {
            std::atomic<bool> again{false};
            IndexSyncThread rest(Folder(), {}, [&] { again = true; });
            while (!again) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_EQ(index.Rows(), rebuilt);
    }
}

} // namespace
