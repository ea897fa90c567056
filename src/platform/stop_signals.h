#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP as a Qt signal: the handler only writes a byte into a pipe, and the
// event loop (also a nested one, such as a transfer's idle callback) reads it and emits Received.
// One per process.
class StopSignals final : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

Q_SIGNALS:
    void Received();

private:
    void Drain();

    QSocketNotifier* m_notifier = nullptr;
};
