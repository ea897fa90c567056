#pragma once

#include "store/store_transfer.h"
#include "ui/off_thread.h"

#include <QString>
#include <functional>

class MessagePrompter;
class modSFolder;

// An export or an import under way: the store does the copying and archiving on a worker thread
// while the window stays locked and keeps painting; the worker's figures come back to the
// window's thread at most 25 times a second. A close asked meanwhile waits for the end.
class TransferRun final {
public:
    struct Figures {
        qsizetype done = 0;
        qsizetype total = 0;
        QString archive; // the archive in hand; empty for copies
    };
    // show() takes the newest figures while the worker runs; workEnded() comes when it is done,
    // after which no late figure shows. Both on the window's thread.
    TransferRun(std::function<void(const Figures&)> show, std::function<void()> workEnded);

    bool IsRunning() const { return m_running; }
    void Begin();
    // True when a close was asked while it ran: the caller closes now.
    bool End();
    // A copy or an archive is not cut short: the close comes at the end.
    void CloseAtEnd() { m_closeAtEnd = true; }

    // What export and import are given: the folder, the picker, the prompter, the progress and
    // the worker thread.
    TransferServices Services(const QString& programFolder, modSFolder& picker,
                              MessagePrompter& prompter, void* window);

private:
    void RunWork(const std::function<void()>& work);

    std::function<void()> m_workEnded;
    CoalescedProgress<Figures> m_progress;
    bool m_running = false;
    bool m_closeAtEnd = false;
};
