#include "index/index_feed.h"
#include "index/index_fixture.h"

namespace {

using index_fixture::IndexStoreTest;

// The feed takes files in on its own thread, in batches while the writer is busy; when it has
// finished, the index holds every file as it last was, as a rebuild does.
TEST_F(IndexStoreTest, FedFilesAreInTheIndexOnceTheFeedHasFinished) {
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.SyncAll());
    EXPECT_EQ(index.Search(ParseQuery(Text("ナイトゲーム"))).total, 0);
    IndexFeed feed(Folder());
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
    EXPECT_EQ(index.Rows(), RebuiltRows());
    EXPECT_TRUE(index.PlanSync().Empty());
}

TEST(IndexFeedTest, AFolderWithoutAnIndexDropsTheNames) {
    IndexFeed feed(QStringLiteral("/proc/no-such-folder"));
    EXPECT_FALSE(feed.IsOpen());
    feed.FileWritten(QStringLiteral("10120261220.htm"));
    EXPECT_FALSE(feed.Finish());
}

} // namespace
