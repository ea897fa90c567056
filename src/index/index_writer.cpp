/*
 * Serves two kinds of work from one worker thread: files named by a caller, which go first, and
 * catch-ups with the whole store. Run picks the work, WriteNamed takes in the names, and the mutex
 * is let go during index work and callbacks, so callers can go on adding to both queues.
 */
#include "index/index_writer.h"

#include "index/store_index.h"

namespace {

// A catch-up's step: small, so a stop or a named file waits little for it.
constexpr qsizetype kCatchUpFilesPerStep = 8;

} // namespace

IndexWriter::IndexWriter(QString programFolder)
    : m_index(std::make_unique<StoreIndex>(std::move(programFolder))) {
    m_open = m_index->Open();
    // Started even when the index did not open, so that a catch-up asked for still gets its
    // finished().
    m_worker = std::thread([this] { Run(); });
}

IndexWriter::~IndexWriter() {
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

void IndexWriter::FileWritten(const QString& name) {
    if (!m_open) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        if (!m_named.contains(name)) {
            m_named.append(name);
        }
    }
    m_changed.notify_all();
}

bool IndexWriter::Finish() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_named.isEmpty() && !m_writing; });
    return m_open && !std::exchange(m_failed, false);
}

void IndexWriter::CatchUp(std::function<void(qsizetype, qsizetype)> progress,
                          std::function<void()> finished) {
    {
        const std::lock_guard lock(m_mutex);
        m_catchUps.push_back({std::move(progress), std::move(finished)});
    }
    m_changed.notify_all();
}

void IndexWriter::WriteNamed(std::unique_lock<std::mutex>& lock) {
    const QStringList batch = std::exchange(m_named, {});
    // Goes up before the lock is let go, so Finish cannot mistake the emptied queue for finished
    // work.
    m_writing = true;
    lock.unlock();
    const bool ok = m_index->Apply(batch, {});
    lock.lock();
    m_writing = false;
    m_failed = m_failed || !ok;
    m_changed.notify_all();
}

void IndexWriter::Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock,
                       [this] { return !m_named.isEmpty() || !m_catchUps.empty() || m_ending; });
        if (!m_named.isEmpty()) {
            WriteNamed(lock);
        } else if (!m_catchUps.empty()) {
            const CatchUpAsked asked = std::move(m_catchUps.front());
            m_catchUps.pop_front();
            // Once the writer is ending, catch-ups still queued are taken off without a sync, yet
            // their finished() is called.
            const bool stopped = m_ending;
            lock.unlock();
            if (!stopped) {
                (void)m_index->SyncAll(
                    [this, &asked](qsizetype done, qsizetype total) {
                        if (asked.progress) {
                            asked.progress(done, total);
                        }
                        // Runs on the worker between two steps, so the connection has one user at
                        // a time. Run must have released the mutex before SyncAll, or this lock
                        // would never be gained. A Finish called from progress could wait forever,
                        // as this thread is the one that empties the queue.
                        std::unique_lock between(m_mutex);
                        if (!m_named.isEmpty()) {
                            WriteNamed(between);
                        }
                        return !m_ending;
                    },
                    kCatchUpFilesPerStep);
            }
            if (asked.finished) {
                asked.finished();
            }
            lock.lock();
        } else {
            return;
        }
    }
}
