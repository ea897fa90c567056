#pragma once

#include <QDate>
#include <QDateTime>

// "Today" and the current hour come from here, so tests can stand at 03:59 or on New Year's Eve.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;

    QDate Today() const { return Now().date(); }
    int Hour() const { return Now().time().hour(); }
};

class SystemClock final : public Clock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};
