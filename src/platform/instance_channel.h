#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// The way later starts on the same program folder reach the copy that holds it: a second window
// asks the running one to come to the front, dravolin-harvest hands it a harvest and hears it
// run. Messages are JSON objects, one a line, over a local socket only this user can open.
QString InstanceChannelPath(const QString& programFolder);

// One caller connected to the running copy.
class InstanceConnection final : public QObject {
    Q_OBJECT
public:
    explicit InstanceConnection(QLocalSocket* socket, QObject* parent = nullptr);
    // Sends at once; false once the caller has gone.
    bool Send(const QJsonObject& message);
    bool Connected() const;

Q_SIGNALS:
    void Received(const QJsonObject& message);

private:
    void ReadLines();

    QLocalSocket* m_socket = nullptr;
};

// The running copy's end: listens while it holds the folder's lock.
class InstanceServer final : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(const QString& programFolder, QObject* parent = nullptr);
    ~InstanceServer() override;
    // Call while holding the folder's lock: a socket left at the path is then a dead copy's.
    bool Listen();

Q_SIGNALS:
    // The connection lives until its caller goes, then deletes itself.
    void Asked(InstanceConnection* connection, const QJsonObject& message);

private:
    QString m_path;
    QLocalServer* m_server = nullptr;
};

// A later start's end, blocking: each wait bounded by the time given.
class InstanceClient final {
public:
    InstanceClient();
    ~InstanceClient();
    InstanceClient(const InstanceClient&) = delete;
    InstanceClient& operator=(const InstanceClient&) = delete;

    bool Connect(const QString& programFolder, int timeoutMs);
    bool Send(const QJsonObject& message, int timeoutMs);
    // The next message; nullopt when none came in time (TimedOut() then says so) or the running
    // copy has gone.
    std::optional<QJsonObject> Receive(int timeoutMs);
    bool TimedOut() const { return m_timedOut; }

private:
    std::unique_ptr<QLocalSocket> m_socket;
    QList<QJsonObject> m_pending;
    bool m_timedOut = false;
};
