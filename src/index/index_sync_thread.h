#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <thread>

// The index brought in line with the store on a thread of its own, through a connection of its
// own: the disk's waits (reads, commits, the journal's flushes) never fall on the caller's thread.
// A few files a step, each step its own transaction; a stop ends it after the step in hand.
class IndexSyncThread final {
public:
    // Starts at once. progress(done, total) follows the plan and each step; finished() comes last,
    // also after a stop. Both are called on the catch-up's thread.
    IndexSyncThread(QString programFolder, std::function<void(qsizetype, qsizetype)> progress,
                    std::function<void()> finished);
    // Asks it to stop and waits for the step in hand.
    ~IndexSyncThread();
    IndexSyncThread(const IndexSyncThread&) = delete;
    IndexSyncThread& operator=(const IndexSyncThread&) = delete;

private:
    void Run();

    QString m_programFolder;
    std::function<void(qsizetype, qsizetype)> m_progress;
    std::function<void()> m_finished;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
