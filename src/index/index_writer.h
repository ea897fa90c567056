#pragma once

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class StoreIndex;

// Writes into the index on a thread of its own, with a connection of its own, so the disk's waits
// (reads, commits, the journal's flushes) never fall on the caller's thread: the listing files a
// harvest names as it writes them, and the catch-up with the whole store. Every transaction holds
// whole files: a crash leaves each file's rows of before or after, never a mix.
class IndexWriter final {
public:
    explicit IndexWriter(QString programFolder);
    // Stops a catch-up after its step in hand, takes in every file named, and ends.
    ~IndexWriter();
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;

    // False when no index can be had in the folder; names are then dropped.
    bool IsOpen() const { return m_open; }
    // Files named while a batch is written go in together as the next, one transaction, ahead of
    // a catch-up's next step; a file named once it is gone loses its rows.
    void FileWritten(const QString& name);
    // Waits for every file named so far (not for a catch-up); false when any could not be taken in.
    bool Finish();

    // Brings the index in line with the store, a few files a step, each step its own transaction.
    // progress(done, total) follows the plan and each step; finished() comes last, also after a
    // stop or when no index can be had. Both are called on the writer's thread.
    void CatchUp(std::function<void(qsizetype, qsizetype)> progress,
                 std::function<void()> finished);

private:
    struct CatchUpAsked {
        std::function<void(qsizetype, qsizetype)> progress;
        std::function<void()> finished;
    };
    void Run();
    // Takes the files named so far in; called with the lock held, which it lets go meanwhile.
    void WriteNamed(std::unique_lock<std::mutex>& lock);

    std::unique_ptr<StoreIndex> m_index;
    bool m_open = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_named;
    std::deque<CatchUpAsked> m_catchUps;
    bool m_writing = false;
    bool m_failed = false;
    bool m_ending = false;
    std::thread m_worker;
};
