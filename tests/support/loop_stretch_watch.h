#pragma once

// For the window tests and benchmarks: how long the window's event loop went without a turn, and,
// when asked, where the window's thread was meanwhile: a watcher thread interrupts it every few
// milliseconds of a stretch and keeps its call stack, so a long stretch names what held it.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <map>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace loop_stretch {

constexpr int kFrames = 40;
constexpr int kSamples = 4096;

struct Sample {
    qint64 stretchStart = 0; // the turn the stretch followed, in ms of the watch's clock
    int depth = 0;
    std::array<void*, kFrames> frames{};
};

// Written by the signal handler of the watched thread only, read once the watch has stopped.
inline std::array<Sample, kSamples>& Samples() {
    static std::array<Sample, kSamples> samples;
    return samples;
}
inline std::atomic<int>& SampleCount() {
    static std::atomic<int> count{0};
    return count;
}
inline std::atomic<qint64>& PendingStretch() {
    static std::atomic<qint64> start{0};
    return start;
}

inline void TakeSample(int /*signal*/) {
    const int slot = SampleCount().load(std::memory_order_relaxed);
    if (slot >= kSamples) {
        return;
    }
    Sample& sample = Samples()[static_cast<std::size_t>(slot)];
    sample.stretchStart = PendingStretch().load(std::memory_order_relaxed);
    sample.depth = ::backtrace(sample.frames.data(), kFrames);
    SampleCount().store(slot + 1, std::memory_order_release);
}

inline std::string FrameName(void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_sname == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "%p", address);
        return text;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
    std::free(demangled);
    return name.substr(0, 160);
}

} // namespace loop_stretch

class LoopStretchWatch {
public:
    // Created on the thread whose loop is watched. sampleAfterMs > 0: stacks are kept of every
    // stretch longer than that, one every sampleEveryMs.
    explicit LoopStretchWatch(int sampleAfterMs = 0, int sampleEveryMs = 3)
        : m_sampleAfterMs(sampleAfterMs), m_sampleEveryMs(sampleEveryMs) {
        m_clock.start();
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Turn(); });
        m_timer.start();
        if (m_sampleAfterMs > 0) {
            loop_stretch::SampleCount() = 0;
            void* warm[4];
            (void)::backtrace(warm, 4); // loads the unwinder outside the handler
            struct sigaction action {};
            action.sa_handler = loop_stretch::TakeSample;
            action.sa_flags = SA_RESTART;
            ::sigemptyset(&action.sa_mask);
            ::sigaction(Signal(), &action, &m_previous);
            m_watched = ::pthread_self();
            m_watcher = std::thread([this] { Watch(); });
        }
    }
    ~LoopStretchWatch() { Stop(); }
    LoopStretchWatch(const LoopStretchWatch&) = delete;
    LoopStretchWatch& operator=(const LoopStretchWatch&) = delete;

    void Stop() {
        if (m_stopped) {
            return;
        }
        Turn();
        m_stopped = true;
        m_timer.stop();
        if (m_watcher.joinable()) {
            m_quit = true;
            m_watcher.join();
            ::sigaction(Signal(), &m_previous, nullptr);
        }
    }
    qint64 LongestMs() const {
        return m_stopped ? m_longest : std::max(m_longest, m_clock.elapsed() - m_last);
    }

    // Every stretch that was sampled, longest first: its length and its stacks, the most frequent
    // first, innermost frame first.
    void PrintStacks(std::FILE* out, int stretchesShown = 6, int stacksShown = 4) const {
        using Stack = std::vector<void*>;
        std::map<qint64, std::map<Stack, int>> byStretch;
        const int count = std::min(loop_stretch::SampleCount().load(), loop_stretch::kSamples);
        for (int i = 0; i < count; ++i) {
            const loop_stretch::Sample& sample = loop_stretch::Samples()[static_cast<size_t>(i)];
            // The handler's own frames come first.
            const int skip = std::min(2, sample.depth);
            Stack stack(sample.frames.begin() + skip, sample.frames.begin() + sample.depth);
            ++byStretch[sample.stretchStart][stack];
        }
        std::vector<std::pair<qint64, qint64>> order; // length, start
        for (const auto& [start, stacks] : byStretch) {
            const auto found = m_stretchLengths.find(start);
            order.emplace_back(found == m_stretchLengths.end() ? -1 : found->second, start);
        }
        std::sort(order.rbegin(), order.rend());
        for (std::size_t s = 0; s < order.size() && static_cast<int>(s) < stretchesShown; ++s) {
            const auto& stacks = byStretch[order[s].second];
            std::fprintf(out, "stretch of %lld ms at %lld ms:\n",
                         static_cast<long long>(order[s].first),
                         static_cast<long long>(order[s].second));
            std::vector<std::pair<int, Stack>> frequent;
            for (const auto& [stack, times] : stacks) {
                frequent.emplace_back(times, stack);
            }
            std::sort(frequent.rbegin(), frequent.rend());
            for (std::size_t k = 0; k < frequent.size() && static_cast<int>(k) < stacksShown; ++k) {
                std::fprintf(out, "  %d sample(s):\n", frequent[k].first);
                for (void* frame : frequent[k].second) {
                    std::fprintf(out, "    %s\n", loop_stretch::FrameName(frame).c_str());
                }
            }
        }
        std::fflush(out);
    }

private:
    static int Signal() { return SIGRTMIN + 5; }

    void Turn() {
        const qint64 now = m_clock.elapsed();
        const qint64 length = now - m_last;
        if (m_sampleAfterMs > 0 && length > m_sampleAfterMs) {
            m_stretchLengths[m_last] = length;
        }
        m_longest = std::max(m_longest, length);
        m_last = now;
        m_lastTurn.store(now, std::memory_order_relaxed);
    }

    void Watch() {
        while (!m_quit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_sampleEveryMs));
            const qint64 last = m_lastTurn.load(std::memory_order_relaxed);
            if (m_clock.elapsed() - last > m_sampleAfterMs) {
                loop_stretch::PendingStretch().store(last, std::memory_order_relaxed);
                ::pthread_kill(m_watched, Signal());
            }
        }
    }

    int m_sampleAfterMs = 0;
    int m_sampleEveryMs = 3;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    bool m_stopped = false;
    std::atomic<qint64> m_lastTurn{0};
    std::atomic<bool> m_quit{false};
    std::map<qint64, qint64> m_stretchLengths; // start -> length, of the sampled ones
    pthread_t m_watched{};
    std::thread m_watcher;
    struct sigaction m_previous {};
};
