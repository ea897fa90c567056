/*
 * Turns stop signals into a Qt signal through a non-blocking pipe. The pipe must exist before the
 * handlers are installed and outlive them, which sets the order in the constructor and the
 * destructor.
 */
#include "platform/stop_signals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Global because a signal handler is given no object; -1 marks a closed end.
int g_pipe[2] = {-1, -1};
constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

void OnStopSignal(int) {
    // write may change errno under the code that was interrupted.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a stop; nothing more is needed.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::Drain);
    for (const int stopSignal : kStopSignals) {
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(stopSignal, &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    // Handlers go first, so that none writes to a closed pipe.
    for (const int stopSignal : kStopSignals) {
        std::signal(stopSignal, SIG_DFL);
    }
    for (int& end : g_pipe) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

void StopSignals::Drain() {
    char bytes[64];
    // Empties the pipe until read would block, so several waiting stops give one Received.
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    Q_EMIT Received();
}
