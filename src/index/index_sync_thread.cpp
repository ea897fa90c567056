/*
 * Carries out one sync plan on its own thread: rows to remove go first, then the files to index in
 * steps, with a look at the stop flag before each step.
 */
#include "index/index_sync_thread.h"

#include "index/store_index.h"

#include <algorithm>

namespace {

constexpr qsizetype kFilesPerStep = 8;

} // namespace

// m_thread is the last member declared, so the others are ready before Run can read them.
IndexSyncThread::IndexSyncThread(QString programFolder,
                                 std::function<void(qsizetype, qsizetype)> progress,
                                 std::function<void()> finished)
    : m_programFolder(std::move(programFolder)), m_progress(std::move(progress)),
      m_finished(std::move(finished)), m_thread([this] { Run(); }) {}

IndexSyncThread::~IndexSyncThread() {
    m_stop = true;
    m_thread.join();
}

void IndexSyncThread::Run() {
    {
        // The inner scope destroys the index before finished() is called.
        StoreIndex index(m_programFolder);
        if (index.Open()) {
            const SyncPlan plan = index.PlanSync();
            (void)index.Apply({}, plan.toRemove);
            const qsizetype total = plan.toIndex.size();
            if (m_progress) {
                m_progress(0, total);
            }
            // A failed step does not end the loop. For 20 files done runs 8, 16, 20.
            for (qsizetype done = 0; done < total && !m_stop;) {
                const QStringList step = plan.toIndex.mid(done, kFilesPerStep);
                (void)index.Apply(step, {});
                done += step.size();
                if (m_progress) {
                    m_progress(done, total);
                }
            }
        }
    }
    if (m_finished) {
        m_finished();
    }
}
