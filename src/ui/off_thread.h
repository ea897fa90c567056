#pragma once

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>

// Work that runs off the window's thread, and its progress coming back to it.

// Runs work on a thread of its own, at the given niceness, while the calling thread serves its
// event loop without user input; returns when the work is done. Non-zero niceness lets the
// window's thread get the processor first on a busy machine (threads the work starts inherit it).
void RunOffThread(const std::function<void()>& work, int niceness = 0);

// Figures posted from any thread reach show() on the thread this object lives on, the newest
// only: one delivery waits in the queue at a time, however often the work posts, and with an
// interval at most one per interval. Nothing is shown while stopped.
template <typename Figures> class CoalescedProgress final : public QObject {
public:
    explicit CoalescedProgress(std::function<void(const Figures&)> show, qint64 intervalMs = 0)
        : m_show(std::move(show)), m_intervalMs(intervalMs) {}

    // On this object's thread: figures show from now on, the first at once.
    void Start() {
        m_active = true;
        m_shown.invalidate();
    }
    // On this object's thread: a figure still on its way is dropped.
    void Stop() { m_active = false; }
    bool IsActive() const { return m_active; }

    // From any thread.
    void Post(Figures figures) {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_figures = std::move(figures);
        }
        if (m_posted.exchange(true)) {
            return;
        }
        QMetaObject::invokeMethod(
            this, [this] { Deliver(); }, Qt::QueuedConnection);
    }

private:
    void Deliver() {
        const qint64 since = m_shown.isValid() ? m_shown.elapsed() : m_intervalMs;
        if (since < m_intervalMs) {
            QTimer::singleShot(m_intervalMs - since, this, [this] { Deliver(); });
            return;
        }
        m_posted = false;
        if (!m_active) {
            return;
        }
        Figures figures;
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            figures = m_figures;
        }
        m_shown.start();
        m_show(figures);
    }

    std::function<void(const Figures&)> m_show;
    qint64 m_intervalMs = 0;
    std::mutex m_lock;
    Figures m_figures{};
    std::atomic<bool> m_posted{false};
    bool m_active = false;
    QElapsedTimer m_shown; // since show() last took the figures
};
