#pragma once

#include "core/clock.h"

#include <utility>

// A clock that stands where the test puts it. Its waits pass at once: they move only its own
// steady time, and are counted.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime now) : m_now(std::move(now)) {}
    QDateTime Now() const override { return m_now; }
    void Set(QDateTime now) { m_now = std::move(now); }

    std::chrono::steady_clock::time_point Steady() const override { return m_steady; }
    void Sleep(std::chrono::milliseconds duration) const override {
        ++m_sleeps;
        m_steady += duration;
        m_slept += duration;
    }
    int Sleeps() const { return m_sleeps; }
    // All the waits asked so far, as if each had been sat through.
    std::chrono::milliseconds Slept() const { return m_slept; }

private:
    QDateTime m_now;
    mutable std::chrono::steady_clock::time_point m_steady{};
    mutable int m_sleeps = 0;
    mutable std::chrono::milliseconds m_slept{0};
};
