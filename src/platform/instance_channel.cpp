#include "platform/instance_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

namespace {

// A line longer than this is no message of ours.
constexpr qsizetype kMaxLine = 4 * 1024 * 1024;

QByteArray Line(const QJsonObject& message) {
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// Every whole line in the socket, as objects; what is not an object is dropped.
QList<QJsonObject> ReadWholeLines(QLocalSocket& socket) {
    QList<QJsonObject> messages;
    while (socket.canReadLine()) {
        const QByteArray line = socket.readLine(kMaxLine);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject()) {
            messages.append(document.object());
        }
    }
    if (socket.bytesAvailable() > kMaxLine) {
        socket.abort();
    }
    return messages;
}

} // namespace

QString InstanceChannelPath(const QString& programFolder) {
    // A socket's path is short (108 bytes): named by a digest of the folder, in the user's
    // runtime folder, which only the user can enter.
    QString folder = QFileInfo(programFolder).canonicalFilePath();
    if (folder.isEmpty()) {
        folder = QDir::cleanPath(QDir(programFolder).absolutePath());
    }
    const QByteArray digest =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    // The user's own /run/user/UID first: a cron job has no XDG_RUNTIME_DIR, yet must meet the
    // window that has one.
    QString runtime = QStringLiteral("/run/user/") + QString::number(::getuid());
    const QFileInfo own(runtime);
    if (!own.isDir() || own.ownerId() != ::getuid()) {
        runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime) || !QFileInfo(runtime).isDir()) {
            runtime = QDir::tempPath();
        }
    }
    return QDir(runtime).filePath(QStringLiteral("dravolin-") + QString::fromLatin1(digest) +
                                  QStringLiteral(".socket"));
}

InstanceConnection::InstanceConnection(QLocalSocket* socket, QObject* parent)
    : QObject(parent), m_socket(socket) {
    m_socket->setParent(this);
    connect(m_socket, &QLocalSocket::readyRead, this, &InstanceConnection::ReadLines);
    connect(m_socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
}

bool InstanceConnection::Send(const QJsonObject& message) {
    if (!Connected()) {
        return false;
    }
    m_socket->write(Line(message));
    // The caller prints as it hears: let it hear now, not when the window next idles.
    m_socket->flush();
    return true;
}

bool InstanceConnection::Connected() const {
    return m_socket->state() == QLocalSocket::ConnectedState;
}

void InstanceConnection::ReadLines() {
    for (const QJsonObject& message : ReadWholeLines(*m_socket)) {
        Q_EMIT Received(message);
    }
}

InstanceServer::InstanceServer(const QString& programFolder, QObject* parent)
    : QObject(parent), m_path(InstanceChannelPath(programFolder)),
      m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            auto* connection = new InstanceConnection(socket, this);
            connect(connection, &InstanceConnection::Received, this,
                    [this, connection](const QJsonObject& message) {
                        Q_EMIT Asked(connection, message);
                    });
        }
    });
}

InstanceServer::~InstanceServer() {
    m_server->close();
}

bool InstanceServer::Listen() {
    QLocalServer::removeServer(m_path);
    return m_server->listen(m_path);
}

InstanceClient::InstanceClient() : m_socket(std::make_unique<QLocalSocket>()) {}

InstanceClient::~InstanceClient() = default;

bool InstanceClient::Connect(const QString& programFolder, int timeoutMs) {
    // In a shared folder such as /tmp, a socket of another user's is not this user's window.
    const QString path = InstanceChannelPath(programFolder);
    const QFileInfo socket(path);
    if (!socket.exists() || socket.isSymLink() || socket.ownerId() != ::getuid()) {
        return false;
    }
    m_socket->connectToServer(path);
    return m_socket->waitForConnected(timeoutMs);
}

bool InstanceClient::Send(const QJsonObject& message, int timeoutMs) {
    if (m_socket->state() != QLocalSocket::ConnectedState) {
        return false;
    }
    m_socket->write(Line(message));
    return m_socket->waitForBytesWritten(timeoutMs);
}

std::optional<QJsonObject> InstanceClient::Receive(int timeoutMs) {
    m_timedOut = false;
    while (m_pending.isEmpty()) {
        m_pending = ReadWholeLines(*m_socket);
        if (!m_pending.isEmpty()) {
            break;
        }
        if (m_socket->state() != QLocalSocket::ConnectedState) {
            return std::nullopt;
        }
        if (!m_socket->waitForReadyRead(timeoutMs)) {
            m_pending = ReadWholeLines(*m_socket);
            if (m_pending.isEmpty()) {
                m_timedOut = m_socket->state() == QLocalSocket::ConnectedState;
                return std::nullopt;
            }
        }
    }
    return m_pending.takeFirst();
}
