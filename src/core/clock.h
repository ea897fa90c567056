#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <chrono>
#include <thread>

// The listings are Japan's: their days and hours begin in Tokyo, whatever zone the machine keeps
// (a server running the timer is often on UTC). Without the zone database, Japan's fixed offset
// is right too: Japan has had no summer time since 1951.
inline QTimeZone JapanTimeZone() {
    static const QTimeZone zone = [] {
        QTimeZone tokyo(QByteArrayLiteral("Asia/Tokyo"));
        return tokyo.isValid() ? tokyo : QTimeZone(9 * 3600);
    }();
    return zone;
}

// "Today" and the current hour come from here, so tests can stand at 03:59 or on New Year's Eve.
class Clock {
public:
    virtual ~Clock() = default;
    // The instant; its zone does not matter to the callers below.
    virtual QDateTime Now() const = 0;

    QDateTime JapanNow() const { return Now().toTimeZone(JapanTimeZone()); }
    QDate Today() const { return JapanNow().date(); }

    // The time waits are measured in, and a wait itself: the harvest's pauses go through these,
    // so a test passes them at once and counts them.
    virtual std::chrono::steady_clock::time_point Steady() const {
        return std::chrono::steady_clock::now();
    }
    virtual void Sleep(std::chrono::milliseconds duration) const {
        std::this_thread::sleep_for(duration);
    }
};

class SystemClock final : public Clock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTimeUtc(); }
};
