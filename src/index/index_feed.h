#pragma once

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class StoreIndex;

// Takes the listing files a harvest writes into the index on a thread of its own, with a
// connection of its own, so the harvest goes on to its next page at once. Files named while one
// batch is written go in together as the next, one transaction each: a crash leaves a file's
// rows of before or after, never a mix. Finish waits until every file named is in.
class IndexFeed final {
public:
    explicit IndexFeed(QString programFolder);
    ~IndexFeed(); // finishes
    IndexFeed(const IndexFeed&) = delete;
    IndexFeed& operator=(const IndexFeed&) = delete;

    // False when no index can be had in the folder; the names are then dropped.
    bool IsOpen() const { return m_open; }
    void FileWritten(const QString& name);
    // Waits for every file named so far; false when any of them could not be taken in.
    bool Finish();

private:
    void Run();

    std::unique_ptr<StoreIndex> m_index;
    bool m_open = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_queued;
    bool m_writing = false;
    bool m_failed = false;
    bool m_ending = false;
    std::thread m_worker;
};
