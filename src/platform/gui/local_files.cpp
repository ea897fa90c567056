#include "platform/gui/local_files.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto kScheme = "dravolin";
// Far above any listing or picture; a bigger file is not read into the window's memory.
constexpr qint64 kMaxServedBytes = 64 * 1024 * 1024;
constexpr qint64 kReadChunk = 1024 * 1024;

struct Served {
    LocalFileStamp::Kind kind = LocalFileStamp::Kind::Missing;
    QByteArray bytes;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opened without blocking and looked at before anything is read: only a regular file is read.
Served ReadRegularFile(const QByteArray& path) {
    FileDescriptor file(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        return {errno == ENOENT || errno == ENOTDIR ? LocalFileStamp::Kind::Missing
                                                    : LocalFileStamp::Kind::Other,
                {}};
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kMaxServedBytes) {
        return {S_ISDIR(status.st_mode) ? LocalFileStamp::Kind::Folder
                                        : LocalFileStamp::Kind::Other,
                {}};
    }
    Served served{LocalFileStamp::Kind::Regular, {}};
    served.bytes.reserve(static_cast<qsizetype>(status.st_size));
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    while (served.bytes.size() <= kMaxServedBytes) {
        const ssize_t got = ::read(file.get(), chunk.data(), static_cast<size_t>(chunk.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return {LocalFileStamp::Kind::Other, {}};
        }
        if (got == 0) {
            return served;
        }
        served.bytes.append(chunk.constData(), static_cast<qsizetype>(got));
    }
    return {LocalFileStamp::Kind::Other, {}};
}

bool IsHtmlName(const QByteArray& path) {
    const QByteArray lower = path.toLower();
    return lower.endsWith(".htm") || lower.endsWith(".html");
}

// A page names its character set in its head, if at all, within its first bytes.
constexpr qsizetype kCharsetLookBytes = 4096;

// The page's own declaration wins; a listing keeps none (the page editor keeps only the listing's
// part), and its bytes are the service's Shift_JIS, or UTF-8 where a page was written so.
QByteArray HtmlContentType(const QByteArray& bytes) {
    if (bytes.left(kCharsetLookBytes).toLower().contains("charset")) {
        return QByteArrayLiteral("text/html");
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    static_cast<void>(utf8.decode(bytes));
    return utf8.hasError() ? QByteArrayLiteral("text/html;charset=Shift_JIS")
                           : QByteArrayLiteral("text/html;charset=UTF-8");
}

QByteArray ContentType(const QByteArray& path, const QByteArray& bytes) {
    if (IsHtmlName(path)) {
        return HtmlContentType(bytes);
    }
    static const QMimeDatabase mimeTypes;
    return mimeTypes.mimeTypeForFileNameAndData(QFile::decodeName(path), bytes).name().toLatin1();
}

class LocalFilesHandler final : public QWebEngineUrlSchemeHandler {
public:
    LocalFilesHandler(std::function<MissingPageContext()> context, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), m_context(std::move(context)) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        // The path's bytes as the page spelt them: a name need not be UTF-8.
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        Served served = ReadRegularFile(path);
        QByteArray type;
        if (served.kind == LocalFileStamp::Kind::Regular) {
            type = ContentType(path, served.bytes);
            if (IsHtmlName(path)) {
                served.bytes = WithPictureNamesEscaped(served.bytes);
            }
        } else {
            // For a picture too: it then shows as a broken one, as a missing file would.
            served.bytes = MissingPageHtml(AddressOfEngineUrl(url), served.kind,
                                           m_context ? m_context() : MissingPageContext{});
            type = QByteArrayLiteral("text/html;charset=UTF-8");
        }
        auto* body = new QBuffer(job);
        body->setData(served.bytes);
        body->open(QIODevice::ReadOnly);
        job->reply(type, body);
    }

private:
    std::function<MissingPageContext()> m_context;
};

bool IsPictureNameByte(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x80 || byte == '%' || byte == '#' || byte == '?';
}

// The quote that opens a picture reference ending at `at` ("src='" or "src=\""), if any.
std::optional<char> QuoteBefore(const QByteArray& page, qsizetype at) {
    if (at < 5) {
        return std::nullopt;
    }
    const char quote = page.at(at - 1);
    if ((quote != '\'' && quote != '"') || page.at(at - 2) != '=') {
        return std::nullopt;
    }
    if (page.mid(at - 5, 3).toLower() != "src") {
        return std::nullopt;
    }
    return quote;
}

} // namespace

void RegisterLocalFilesScheme() {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Only local pages may load or open it: a web page reaches no local file.
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void InstallLocalFilesHandler(QWebEngineProfile* profile,
                              std::function<MissingPageContext()> missingPageContext) {
    profile->installUrlSchemeHandler(kScheme,
                                     new LocalFilesHandler(std::move(missingPageContext), profile));
}

bool IsLocalFilesUrl(const QUrl& url) {
    return url.scheme() == QLatin1String(kScheme);
}

namespace {

QString PathQueryAndFragment(const QUrl& url) {
    QString rest = url.path(QUrl::FullyEncoded);
    if (url.hasQuery()) {
        rest += u'?' + url.query(QUrl::FullyEncoded);
    }
    if (url.hasFragment()) {
        rest += u'#' + url.fragment(QUrl::FullyEncoded);
    }
    return rest;
}

} // namespace

QUrl EngineUrlFor(const QUrl& address) {
    // The folder view's address ends in "/"; a folder under a file's name (a listing's, say) is
    // refused as any other file that is not a regular one.
    if (!address.isLocalFile() ||
        (address.path().endsWith(u'/') &&
         StampOfLocalFile(address.toLocalFile()).kind == LocalFileStamp::Kind::Folder)) {
        return address;
    }
    return QUrl(QLatin1String(kScheme) + u':' + PathQueryAndFragment(address), QUrl::StrictMode);
}

QUrl AddressOfEngineUrl(const QUrl& engineUrl) {
    if (!IsLocalFilesUrl(engineUrl)) {
        return engineUrl;
    }
    return QUrl(QStringLiteral("file://") + PathQueryAndFragment(engineUrl), QUrl::StrictMode);
}

QByteArray WithPictureNamesEscaped(const QByteArray& page) {
    static const QByteArray kPictureFolder = QByteArrayLiteral("../image/");
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype at = page.indexOf(kPictureFolder); at >= 0;
         at = page.indexOf(kPictureFolder, at + 1)) {
        const std::optional<char> quote = QuoteBefore(page, at);
        if (!quote) {
            continue;
        }
        const qsizetype nameStart = at + kPictureFolder.size();
        const qsizetype nameEnd = page.indexOf(*quote, nameStart);
        if (nameEnd < 0) {
            break;
        }
        const QByteArray name = page.mid(nameStart, nameEnd - nameStart);
        if (std::none_of(name.cbegin(), name.cend(), IsPictureNameByte)) {
            continue;
        }
        out += page.mid(copied, nameStart - copied);
        for (const char byte : name) {
            if (IsPictureNameByte(byte)) {
                out += '%' + QByteArray::number(static_cast<unsigned char>(byte), 16)
                                 .rightJustified(2, '0')
                                 .toUpper();
            } else {
                out += byte;
            }
        }
        copied = nameEnd;
    }
    if (copied == 0) {
        return page;
    }
    return out + page.mid(copied);
}
