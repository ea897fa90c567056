#include "platform/gui/html_view.h"
#include "store/modsfolder.h"
#include "store/store_export.h"
#include "store/store_import.h"
#include "ui/frmkelbrin.h"

#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QTimer>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kTransferNiceness = 5;
constexpr qint64 kTransferProgressIntervalMs = 40;

} // namespace

// Export and import: the store does the work on a thread of its own while the window stays
// locked and keeps painting; the window shows the progress and returns to now afterwards.

TransferServices frmKelbrin::StoreTransferServices(modSFolder& picker) {
    return {m_context.folder,
            picker,
            m_prompter,
            this,
            [this](qsizetype done, qsizetype total, const QString& what) {
                PostTransferProgress(done, total, what);
            },
            [this](const std::function<void()>& work) { RunOffThread(work); }};
}

void frmKelbrin::Command7Click() {
    BeginStoreTransfer();
    modSFolder picker(m_folders, m_prompter);
    const TransferMode mode = ReadTransferMode(m_ini);
    ExportStore(StoreTransferServices(picker), mode,
                mode == TransferMode::Plain ? m_state.savedir : m_state.savelzhdir);
    EndStoreTransfer();
}

void frmKelbrin::Command8Click() {
    // The last harvest's note counted listings an import may replace.
    m_indexNote.clear();
    BeginStoreTransfer();
    modSFolder picker(m_folders, m_prompter);
    const TransferMode mode = ReadTransferMode(m_ini);
    ImportStore(StoreTransferServices(picker), mode,
                mode == TransferMode::Plain ? m_state.loaddir : m_state.loadlzhdir, [this] {
                    // The imported days show before the message does.
                    RefreshDayButtons(Today());
                    Command14Click();
                });
    EndStoreTransfer();
}

void frmKelbrin::BeginStoreTransfer() {
    m_webBrowser1->SetFocus();
    DisableControls();
    m_transferRunning = true;
}

// Every ending, a cancel and a refusal included, comes back here.
void frmKelbrin::EndStoreTransfer() {

    m_transferRunning = false;
    m_label3->setVisible(false);
    m_label3->setText(QString());
    // What an import brought in is taken into the index.
    IndexCatchUp();
    EnableControls();
    Command14Click();
    SyncAddressAndPanes();
    if (m_closeWhenTransferEnds) {
        m_closeWhenTransferEnds = false;
        close();
    }
}

void frmKelbrin::ShowTransferProgress(qsizetype done, qsizetype total, const QString& what) {
    const QString count = QString::number(done) + QStringLiteral(" / ") + QString::number(total);
    ShowStatusArea(what.isEmpty() ? count : what + u' ' + count);
    m_label3->setVisible(true);
    m_label3->raise();
}

void frmKelbrin::PostTransferProgress(qsizetype done, qsizetype total, const QString& what) {
    {
        const std::lock_guard<std::mutex> hold(m_transferFiguresLock);
        m_transferFigures = {done, total, what};
    }
    // One update in the queue at a time: thousands of small files must not flood it.
    if (m_transferProgressPosted.exchange(true)) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { ShowPostedTransferProgress(); }, Qt::QueuedConnection);
}

// Label3 takes the newest figures 25 times a second at most: repainting it for each of
// thousands of tiny members kept the window's thread busy and took a core from the work.
void frmKelbrin::ShowPostedTransferProgress() {
    const qint64 since = m_transferProgressShown.isValid() ? m_transferProgressShown.elapsed()
                                                           : kTransferProgressIntervalMs;
    if (since < kTransferProgressIntervalMs) {
        QTimer::singleShot(kTransferProgressIntervalMs - since, this,
                           [this] { ShowPostedTransferProgress(); });
        return;
    }
    m_transferProgressPosted = false;
    if (!m_transferWorking) {
        return;
    }
    TransferFigures figures;
    {
        const std::lock_guard<std::mutex> hold(m_transferFiguresLock);
        figures = m_transferFigures;
    }
    ShowTransferProgress(figures.done, figures.total, figures.archive);
    m_transferProgressShown.start();
}

// The window's thread serves its event loop meanwhile, without user input: the lock does not
// cover what a click on the panes could start. A close is taken and acted on at the end.
void frmKelbrin::RunOffThread(const std::function<void()>& work) {
    QEventLoop loop;
    std::atomic<bool> finished{false};
    m_transferWorking = true;
    // The first figures of every transfer show at once, however soon after the last one.
    m_transferProgressShown.invalidate();
    std::thread worker([&work, &finished, &loop] {
        // The archiver's own threads inherit this: on a busy machine the window's thread, not
        // the work, gets the processor first.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kTransferNiceness);
        work();
        finished = true;
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.exit(0); }, Qt::QueuedConnection);
    });
    while (!finished) {
        // Non-zero only when the application itself is quitting: then the work is waited for.
        if (loop.exec(QEventLoop::ExcludeUserInputEvents) != 0) {
            break;
        }
    }
    worker.join();
    // Gone before the closing message, and no late figure brings it back.
    m_transferWorking = false;
    m_label3->setVisible(false);
}
