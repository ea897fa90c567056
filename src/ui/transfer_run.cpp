#include "ui/transfer_run.h"

#include <utility>

namespace {

constexpr int kTransferNiceness = 5;
// Repainting the status for each of thousands of tiny members kept the window's thread busy and
// took a core from the work.
constexpr qint64 kTransferProgressIntervalMs = 40;

} // namespace

TransferRun::TransferRun(std::function<void(const Figures&)> show, std::function<void()> workEnded)
    : m_workEnded(std::move(workEnded)), m_progress(std::move(show), kTransferProgressIntervalMs) {}

void TransferRun::Begin() {
    m_running = true;
}

bool TransferRun::End() {
    m_running = false;
    return std::exchange(m_closeAtEnd, false);
}

TransferServices TransferRun::Services(const QString& programFolder, modSFolder& picker,
                                       MessagePrompter& prompter, void* window) {
    return {programFolder,
            picker,
            prompter,
            window,
            [this](qsizetype done, qsizetype total, const QString& what) {
                m_progress.Post({done, total, what});
            },
            [this](const std::function<void()>& work) { RunWork(work); }};
}

void TransferRun::RunWork(const std::function<void()>& work) {
    // The first figures of every transfer show at once, however soon after the last one.
    m_progress.Start();
    RunOffThread(work, kTransferNiceness);
    m_progress.Stop();
    m_workEnded();
}
