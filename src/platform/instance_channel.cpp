#include "platform/instance_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A line longer than this is no message of ours; what the window sends a tool may be long (the
// files a harvest wrote), what a caller asks is short.
constexpr qsizetype kMaxAnswerLine = 4 * 1024 * 1024;

QByteArray Line(const QJsonObject& message) {
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// Every whole line in the socket, as objects; what is not an object is dropped.
QList<QJsonObject> ReadWholeLines(QLocalSocket& socket, qsizetype maxLine) {
    QList<QJsonObject> messages;
    while (socket.canReadLine()) {
        const QByteArray line = socket.readLine(maxLine + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject()) {
            messages.append(document.object());
        }
    }
    if (socket.bytesAvailable() >= maxLine) {
        socket.abort();
    }
    return messages;
}

} // namespace

namespace {

// A folder only this user can enter: ours, no link, no permission for anyone else.
bool IsPrivateFolder(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// Made when missing; true when it is then this user's alone.
bool MadePrivateFolder(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return IsPrivateFolder(path);
}

QString CacheFolder() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.isEmpty() && QDir::isAbsolutePath(cache)) {
        return cache;
    }
    return QDir::homePath() + QStringLiteral("/.cache");
}

} // namespace

ChannelPlace InstanceChannelPlace(const QString& programFolder) {
    // A socket's path is short (108 bytes): named by a digest of the folder, in a folder only the
    // user can enter.
    QString folder = QFileInfo(programFolder).canonicalFilePath();
    if (folder.isEmpty()) {
        folder = QDir::cleanPath(QDir(programFolder).absolutePath());
    }
    const QByteArray digest =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    const QString name =
        QStringLiteral("dravolin-") + QString::fromLatin1(digest) + QStringLiteral(".socket");
    const QString uid = QString::number(::getuid());
    // The user's own /run/user/UID first: a cron job has no XDG_RUNTIME_DIR, yet must meet the
    // window that has one.
    for (const QString& runtime :
         QStringList{QStringLiteral("/run/user/") + uid, qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
        if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime)) {
            return {QDir(runtime).filePath(name), {}};
        }
    }
    const QString shared = QDir::tempPath() + QStringLiteral("/dravolin-") + uid;
    if (MadePrivateFolder(shared)) {
        return {QDir(shared).filePath(name), {}};
    }
    ChannelPlace place;
    place.note = shared + QStringLiteral(" は他のユーザーのものか、ほかの人も入れるため使いません");
    const QString own = CacheFolder() + QStringLiteral("/dravolin-") + uid;
    QDir().mkpath(CacheFolder());
    if (MadePrivateFolder(own)) {
        place.path = QDir(own).filePath(name);
        place.note += QStringLiteral("。代わりに ") + own + QStringLiteral(" を使います");
    } else {
        place.path = QDir(shared).filePath(name);
        place.note += QStringLiteral("。代わりの ") + own + QStringLiteral(" も作れません");
    }
    return place;
}

QString InstanceChannelPath(const QString& programFolder) {
    return InstanceChannelPlace(programFolder).path;
}

std::optional<QString> RaiseRunningWindow(const QString& programFolder, int timeoutMs) {
    const ChannelPlace place = InstanceChannelPlace(programFolder);
    const QByteArray path = QFile::encodeName(place.path);
    struct stat status {};
    sockaddr_un address{};
    if (::lstat(path.constData(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        status.st_uid != ::getuid() || path.size() >= qsizetype(sizeof address.sun_path)) {
        return QStringLiteral("動いている窓への道が見つかりません: ") + place.path;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const QByteArray ask = Line({{QStringLiteral("ask"), QStringLiteral("raise")}});
    std::optional<QString> problem;
    if (descriptor < 0 ||
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::write(descriptor, ask.constData(), static_cast<std::size_t>(ask.size())) != ask.size()) {
        problem = QStringLiteral("動いている窓に届きません: ") + place.path;
    } else {
        // The answer comes once the window has come to the front.
        pollfd wait{descriptor, POLLIN, 0};
        char answer[256];
        if (::poll(&wait, 1, timeoutMs) <= 0 || ::read(descriptor, answer, sizeof answer) <= 0) {
            problem = QStringLiteral("動いている窓が応えません");
        }
    }
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    return problem;
}

InstanceConnection::InstanceConnection(QLocalSocket* socket, QObject* parent)
    : QObject(parent), m_socket(socket) {
    m_socket->setParent(this);
    // A caller that never ends its line fills no more than this.
    m_socket->setReadBufferSize(kMaxAskedLine + 1);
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
    for (const QJsonObject& message : ReadWholeLines(*m_socket, kMaxAskedLine)) {
        Q_EMIT Received(message);
    }
}

InstanceServer::InstanceServer(const QString& programFolder, QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)) {
    const ChannelPlace place = InstanceChannelPlace(programFolder);
    m_path = place.path;
    m_note = place.note;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            if (m_connections >= kMaxChannelConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            auto* connection = new InstanceConnection(socket, this);
            ++m_connections;
            connect(connection, &QObject::destroyed, this, [this] { --m_connections; });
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
    if (!m_server->listen(m_path)) {
        m_note += (m_note.isEmpty() ? QString() : QStringLiteral("。")) +
                  QStringLiteral("後から起動したものからの道を開けません: ") + m_path +
                  QStringLiteral(": ") + m_server->errorString();
        return false;
    }
    return true;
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
        m_pending = ReadWholeLines(*m_socket, kMaxAnswerLine);
        if (!m_pending.isEmpty()) {
            break;
        }
        if (m_socket->state() != QLocalSocket::ConnectedState) {
            return std::nullopt;
        }
        if (!m_socket->waitForReadyRead(timeoutMs)) {
            m_pending = ReadWholeLines(*m_socket, kMaxAnswerLine);
            if (m_pending.isEmpty()) {
                m_timedOut = m_socket->state() == QLocalSocket::ConnectedState;
                return std::nullopt;
            }
        }
    }
    return m_pending.takeFirst();
}
