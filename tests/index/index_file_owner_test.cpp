// Whose file sits under the index's name, judged while other connections of ours write it: every
// state a writer of ours leaves the file in, at any moment, is ours; only a whole database of
// another program's, or a file that is no database, is someone else's.
#include "index/index_file_owner.h"
#include "index/index_fixture.h"

#include <QFileInfo>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <thread>

void PrintTo(IndexFileOwner owner, std::ostream* out) {
    constexpr const char* kNames[] = {"Absent", "Ours", "Link", "Foreign"};
    *out << kNames[static_cast<int>(owner)];
}

namespace {

using index_fixture::IndexStoreTest;

// A connection of the test's own, kept open (with whatever lock or transaction it holds) until
// the row's probe is done.
class Connection final {
public:
    explicit Connection(const QString& path) {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &m_db), SQLITE_OK);
    }
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    void Exec(const char* sql) const {
        EXPECT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(m_db);
    }

private:
    sqlite3* m_db = nullptr;
};

// A catch-up of ours on a thread of its own, held between two of its slices: its connection open,
// part of the store written, the rest to come.
class PausedCatchUp final {
public:
    explicit PausedCatchUp(const QString& folder)
        : m_thread([this, folder] {
              StoreIndex index(folder);
              EXPECT_TRUE(index.Open());
              EXPECT_TRUE(index.SyncAll(
                  [this](qsizetype done, qsizetype) {
                      if (done == 2) {
                          std::unique_lock lock(m_mutex);
                          m_paused = true;
                          m_changed.notify_all();
                          m_changed.wait(lock, [this] { return m_resumed; });
                      }
                      return true;
                  },
                  2));
          }) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_paused; });
    }
    ~PausedCatchUp() {
        {
            const std::lock_guard lock(m_mutex);
            m_resumed = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    PausedCatchUp(const PausedCatchUp&) = delete;
    PausedCatchUp& operator=(const PausedCatchUp&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_paused = false;
    bool m_resumed = false;
    std::thread m_thread; // last: it starts once the rest is made
};

// What a row leaves running while the probe judges: connections, a held catch-up.
struct Writers {
    const Connection& Connect(const QString& path) {
        return *connections.emplace_back(std::make_unique<Connection>(path));
    }
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<std::unique_ptr<StoreIndex>> indexes;
    std::unique_ptr<PausedCatchUp> catchUp;
};

struct OwnerRow {
    const char* name;
    // The file's state before the probe looks at it.
    std::function<void(const QString& folder, const QString& path, Writers& writers)> before;
    // What a writer does between the probe's first look and its reading of the file.
    std::function<void(const QString& folder, const QString& path, Writers& writers)> meanwhile;
    IndexFileOwner expected;
};

void PrintTo(const OwnerRow& row, std::ostream* out) {
    *out << row.name;
}

class IndexFileOwnerTest : public IndexStoreTest, public ::testing::WithParamInterface<OwnerRow> {
protected:
    Writers m_writers;
};

TEST_P(IndexFileOwnerTest, OursInEveryStateItsWriterLeavesItIn) {
    const QString path = JoinPath(Folder(), QString::fromLatin1(kIndexFileName));
    if (GetParam().before) {
        GetParam().before(Folder(), path, m_writers);
    }
    std::function<void()> meanwhile;
    if (GetParam().meanwhile) {
        meanwhile = [&] { GetParam().meanwhile(Folder(), path, m_writers); };
    }
    EXPECT_EQ(OwnerOfIndexFile(path, meanwhile), GetParam().expected);
    m_writers = {};
    // Nothing made beside it.
    EXPECT_FALSE(QFileInfo::exists(JoinPath(Folder(), QString::fromLatin1(kOwnIndexFileName))));
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// An index of ours as a closed connection leaves it: its tables, and the listings when filled.
void MakeIndex(const QString& folder, bool filled) {
    StoreIndex index(folder);
    ASSERT_TRUE(index.Open());
    if (filled) {
        ASSERT_TRUE(index.SyncAll());
    }
}

// The header's user_version, at offset 60, big-endian: an index of an earlier format of ours.
void SetFormat(const QString& path, char format) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(60));
    ASSERT_EQ(file.write(QByteArray("\0\0\0", 3) + format), 4);
}

void MakeEarlierIndex(const QString& folder, const QString& path, bool filled) {
    MakeIndex(folder, filled);
    SetFormat(path, 2);
}

void RemoveIndexFiles(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile::remove(path + QString::fromLatin1(suffix));
    }
}

// Another program's database in the middle of a long transaction, its pages ahead of its header.
void LockByAnotherProgram(const Connection& other) {
    other.Exec("PRAGMA cache_size=2");
    other.Exec("BEGIN EXCLUSIVE");
    other.Exec("CREATE TABLE recipes(id INTEGER PRIMARY KEY, name TEXT)");
    other.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
               "INSERT INTO recipes(name) SELECT hex(randomblob(500)) FROM n");
}

constexpr auto kNothing = nullptr;

INSTANTIATE_TEST_SUITE_P(
    States, IndexFileOwnerTest,
    testing::Values(
        OwnerRow{"Absent", kNothing, kNothing, IndexFileOwner::Absent},
        OwnerRow{"Empty",
                 [](const QString&, const QString& path, Writers&) { WriteBytes(path, {}); },
                 kNothing, IndexFileOwner::Ours},
        OwnerRow{
            "HeaderBeingWritten",
            [](const QString&, const QString& path, Writers&) { WriteBytes(path, "SQLite fo"); },
            kNothing, IndexFileOwner::Ours},
        // A new file its writer has switched to its journal mode, no table made yet.
        OwnerRow{"HeaderOnly",
                 [](const QString&, const QString& path, Writers& writers) {
                     const Connection& writer = writers.Connect(path);
                     writer.Exec("PRAGMA journal_mode=WAL");
                 },
                 kNothing, IndexFileOwner::Ours},
        // Tables being made in an open transaction, the first not yet ours by its name.
        OwnerRow{"HalfWrittenTransaction",
                 [](const QString&, const QString& path, Writers& writers) {
                     const Connection& writer = writers.Connect(path);
                     writer.Exec("PRAGMA journal_mode=WAL");
                     writer.Exec("BEGIN IMMEDIATE");
                     writer.Exec("CREATE TABLE blocks(id INTEGER PRIMARY KEY, text TEXT)");
                 },
                 kNothing, IndexFileOwner::Ours},
        // A writer with the file locked whose pages already spilled into it, tables unknown.
        OwnerRow{"LockedByItsWriter",
                 [](const QString&, const QString& path, Writers& writers) {
                     LockByAnotherProgram(writers.Connect(path));
                 },
                 kNothing, IndexFileOwner::Ours},
        OwnerRow{"Complete",
                 [](const QString& folder, const QString&, Writers&) { MakeIndex(folder, true); },
                 kNothing, IndexFileOwner::Ours},
        OwnerRow{"OpenByItsWriter",
                 [](const QString& folder, const QString&, Writers& writers) {
                     auto& index =
                         writers.indexes.emplace_back(std::make_unique<StoreIndex>(folder));
                     ASSERT_TRUE(index->Open());
                     ASSERT_TRUE(index->SyncAll());
                 },
                 kNothing, IndexFileOwner::Ours},
        OwnerRow{"OfAnEarlierFormat",
                 [](const QString& folder, const QString& path, Writers&) {
                     MakeEarlierIndex(folder, path, true);
                 },
                 kNothing, IndexFileOwner::Ours},
        OwnerRow{"CatchUpHeldBetweenSlices",
                 [](const QString& folder, const QString&, Writers& writers) {
                     writers.catchUp = std::make_unique<PausedCatchUp>(folder);
                 },
                 kNothing, IndexFileOwner::Ours},
        OwnerRow{"AnotherProgramsDatabase",
                 [](const QString&, const QString& path, Writers&) {
                     Connection(path).Exec("CREATE TABLE recipes(name TEXT);"
                                           "INSERT INTO recipes VALUES ('miso')");
                 },
                 kNothing, IndexFileOwner::Foreign},
        OwnerRow{"AnotherProgramsDatabaseOpenByIt",
                 [](const QString&, const QString& path, Writers& writers) {
                     const Connection& other = writers.Connect(path);
                     other.Exec("PRAGMA journal_mode=WAL");
                     other.Exec("CREATE TABLE recipes(name TEXT)");
                 },
                 kNothing, IndexFileOwner::Foreign},
        OwnerRow{"NotSqliteAtAll",
                 [](const QString&, const QString& path, Writers&) {
                     WriteBytes(path, QByteArray(8192, 'x'));
                 },
                 kNothing, IndexFileOwner::Foreign},
        OwnerRow{"ShortAndNotSqlite",
                 [](const QString&, const QString& path, Writers&) { WriteBytes(path, "notes"); },
                 kNothing, IndexFileOwner::Foreign},
        OwnerRow{
            "AFolder",
            [](const QString&, const QString& path, Writers&) { ASSERT_TRUE(QDir().mkdir(path)); },
            kNothing, IndexFileOwner::Foreign},
        OwnerRow{"ALink",
                 [](const QString&, const QString& path, Writers&) {
                     ASSERT_TRUE(QFile::link(path + QStringLiteral(".elsewhere"), path));
                 },
                 kNothing, IndexFileOwner::Link},
        // Between the probe's look and its reading, a catch-up fills the index: the file grows.
        OwnerRow{"GrownMeanwhile",
                 [](const QString& folder, const QString&, Writers&) { MakeIndex(folder, false); },
                 [](const QString& folder, const QString&, Writers&) {
                     std::thread([folder] { MakeIndex(folder, true); }).join();
                 },
                 IndexFileOwner::Ours},
        // The first step of making the index anew: the old file removed.
        OwnerRow{"RemovedMeanwhile",
                 [](const QString& folder, const QString&, Writers&) { MakeIndex(folder, true); },
                 [](const QString&, const QString& path, Writers&) { RemoveIndexFiles(path); },
                 IndexFileOwner::Absent},
        // An index of an earlier format made anew by another connection on another thread.
        OwnerRow{"MadeAnewMeanwhile",
                 [](const QString& folder, const QString& path, Writers&) {
                     MakeEarlierIndex(folder, path, true);
                 },
                 [](const QString& folder, const QString&, Writers& writers) {
                     std::thread([folder, &writers] {
                         auto& index =
                             writers.indexes.emplace_back(std::make_unique<StoreIndex>(folder));
                         EXPECT_TRUE(index->Open());
                     }).join();
                 },
                 IndexFileOwner::Ours},
        OwnerRow{"MadeAnewAndCaughtUpMeanwhile",
                 [](const QString& folder, const QString& path, Writers&) {
                     MakeEarlierIndex(folder, path, false);
                 },
                 [](const QString& folder, const QString&, Writers& writers) {
                     writers.catchUp = std::make_unique<PausedCatchUp>(folder);
                 },
                 IndexFileOwner::Ours}),
    RowName());

// A file its writer keeps locked past the index's wait is neither made anew under it nor renamed
// around: the open fails and says why; once the writer is done, it is judged by what it holds.
TEST_F(IndexStoreTest, AFileLockedPastTheWaitIsLeftAsItIs) {
    const QString path = JoinPath(Folder(), QString::fromLatin1(kIndexFileName));
    auto other = std::make_unique<Connection>(path);
    LockByAnotherProgram(*other);
    const QByteArray locked = ReadAll(path);
    {
        StoreIndex index(Folder());
        EXPECT_FALSE(index.Open());
        EXPECT_EQ(index.Problem(), QStringLiteral("索引のファイルが使用中です"));
    }
    EXPECT_EQ(ReadAll(path), locked);
    EXPECT_FALSE(QFileInfo::exists(JoinPath(Folder(), QString::fromLatin1(kOwnIndexFileName))));

    other->Exec("COMMIT");
    other.reset();
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    EXPECT_EQ(index.Path(), JoinPath(Folder(), QString::fromLatin1(kOwnIndexFileName)));
}

} // namespace
