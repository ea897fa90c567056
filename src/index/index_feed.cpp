/*
 * Passes file names from the caller's thread to one worker that writes them into the index. The
 * mutex guards the queue and the flags, and a single condition variable serves both directions:
 * new names wake Run, a finished batch wakes Finish.
 */
#include "index/index_feed.h"

#include "index/store_index.h"

IndexFeed::IndexFeed(QString programFolder)
    : m_index(std::make_unique<StoreIndex>(std::move(programFolder))) {
    m_open = m_index->Open();
    if (m_open) {
        m_worker = std::thread([this] { Run(); });
    }
}

IndexFeed::~IndexFeed() {
    (void)Finish();
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void IndexFeed::FileWritten(const QString& name) {
    if (!m_open) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        if (!m_queued.contains(name)) {
            m_queued.append(name);
        }
    }
    m_changed.notify_all();
}

bool IndexFeed::Finish() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queued.isEmpty() && !m_writing; });
    // The exchange clears the failure, so it is reported once and the next Finish starts afresh.
    return m_open && !std::exchange(m_failed, false);
}

void IndexFeed::Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return !m_queued.isEmpty() || m_ending; });
        if (m_queued.isEmpty()) {
            return;
        }
        const QStringList batch = std::exchange(m_queued, {});
        // Set under the same lock that emptied the queue; otherwise Finish could return while this
        // batch is still unwritten.
        m_writing = true;
        lock.unlock();
        const bool ok = m_index->Apply(batch, {});
        lock.lock();
        m_writing = false;
        m_failed = m_failed || !ok;
        m_changed.notify_all();
    }
}
