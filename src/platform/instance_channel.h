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

// Where the socket is, and what was met on the way there: the runtime folder of the user, else a
// folder of ours alone under /tmp ("dravolin-UID", mode 0700), else, when another user holds that
// name or it is open to others, one in the user's cache folder; the note then says so.
struct ChannelPlace {
    QString path;
    QString note;
};
ChannelPlace InstanceChannelPlace(const QString& programFolder);

// At most this many later starts are heard at once, each line of theirs at most this long.
inline constexpr int kMaxChannelConnections = 8;
inline constexpr qsizetype kMaxAskedLine = 64 * 1024;

// Asks the running window to come to the front, with the system's socket alone (no Qt event
// loop, no display): what a second start does before it builds anything. Nothing when it was
// raised, else why not.
std::optional<QString> RaiseRunningWindow(const QString& programFolder, int timeoutMs);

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
    // What Listen met: a planted folder worked around, or why it could not listen.
    QString Note() const { return m_note; }
    int Connections() const { return m_connections; }

Q_SIGNALS:
    // The connection lives until its caller goes, then deletes itself.
    void Asked(InstanceConnection* connection, const QJsonObject& message);

private:
    QString m_path;
    QString m_note;
    QLocalServer* m_server = nullptr;
    int m_connections = 0;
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
