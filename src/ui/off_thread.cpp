#include "ui/off_thread.h"

#include <QEventLoop>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// The calling thread serves its event loop meanwhile, without user input: what a click could
// start is the caller's to lock. A close is the caller's to take and act on at the end.
void RunOffThread(const std::function<void()>& work, int niceness) {
    QEventLoop loop;
    std::atomic<bool> finished{false};
    std::thread worker([&work, &finished, &loop, niceness] {
        if (niceness != 0) {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
        }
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
}
