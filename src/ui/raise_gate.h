#pragma once

#include <QDateTime>

// The later starts' raise asks: at most one raise in an interval, however many asks come (a
// script, a stuck key). A clock set back counts as time gone by.
class RaiseGate final {
public:
    // True when the ask made at now raises the window; such an ask is counted.
    bool Take(const QDateTime& now) {
        if (m_last.isValid() && now >= m_last && m_last.msecsTo(now) < kIntervalMs) {
            return false;
        }
        m_last = now;
        ++m_raises;
        return true;
    }
    int Raises() const { return m_raises; }

private:
    static constexpr qint64 kIntervalMs = 200;
    QDateTime m_last;
    int m_raises = 0;
};
