/*
 * Serves local pages, pictures and folder listings to the web engine under a scheme of the
 * program's own. EngineUrlFor and AddressOfEngineUrl translate between file URLs and that scheme;
 * a request in it reaches LocalFilesHandler, where Locate sorts the path by its text and the
 * matching method opens, measures and answers it. What cannot be shown is answered with a page
 * saying so. The store given to SetLocalStore decides what can be found, and a tally in the
 * handler, restarted with each page, bounds the pictures. The scheme has to be registered before
 * the handler is installed on a profile.
 */
#include "platform/gui/local_files.h"

#include "core/page_charset.h"
#include "core/posix/file_reader.h"
#include "platform/gui/own_pages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr auto kScheme = "dravolin";

// Atomic because FileReply adds to it on the engine's reading thread while ServePage adds to it
// from the handler.
std::atomic<qint64> g_bytesServed{0};

// Built on first use and replaced whole by SetLocalStore. Until a program folder is set, Locate
// puts every path outside the store.
LocalStore& Store() {
    static LocalStore store;
    return store;
}

struct Located {
    StorePlace place = StorePlace::Outside;
    std::string relative; // beneath the program folder
};

// Where the path's bytes lie in the store; nothing is opened or looked at on disk.
Located Locate(const QByteArray& path) {
    const LocalStore& store = Store();
    if (store.programFolder.isEmpty()) {
        return {};
    }
    // cleanPath drops a closing slash, so one is added back here. With it, "/srv/d" as the program
    // folder matches "/srv/d/html/a.htm" but not "/srv/d2/html/a.htm".
    const QByteArray prefix = QFile::encodeName(QDir::cleanPath(store.programFolder)) + '/';
    if (!path.startsWith(prefix)) {
        return {};
    }
    const QByteArray relative = path.mid(prefix.size());
    // A closing slash marks a folder and is looked at before the page and picture rules, so
    // "html/" and "html/sub/" are folders, while "other/" is outside.
    if (relative.endsWith('/')) {
        const bool inStore = relative.startsWith("html/") || relative.startsWith("image/");
        return inStore ? Located{StorePlace::Folder, relative.toStdString()} : Located{};
    }
    if (relative.startsWith("html/") && relative.size() > 5) {
        return {StorePlace::Page, relative.toStdString()};
    }
    if (relative.startsWith("image/") && relative.size() > 6) {
        return {StorePlace::Picture, relative.toStdString()};
    }
    if (relative == kFirstRunPageName) {
        return {StorePlace::FirstRun, relative.toStdString()};
    }
    // Other files at the top of the program folder count only when the store's own test knows the
    // name; with no test set, none does.
    if (!relative.contains('/') && store.isOwnPage &&
        store.isOwnPage(QFile::decodeName(relative))) {
        return {StorePlace::Page, relative.toStdString()};
    }
    return {};
}

// The status is read only for NotRegular, to tell a folder from a device or a pipe. A system error
// ends as Other.
LocalFileStamp::Kind KindOf(posix::FileProblem problem, const struct stat& status) {
    switch (problem) {
    case posix::FileProblem::None:
        return LocalFileStamp::Kind::Regular;
    case posix::FileProblem::Missing:
        return LocalFileStamp::Kind::Missing;
    case posix::FileProblem::Link:
        return LocalFileStamp::Kind::Link;
    case posix::FileProblem::TooLarge:
        return LocalFileStamp::Kind::TooLarge;
    case posix::FileProblem::NotRegular:
        return S_ISDIR(status.st_mode) ? LocalFileStamp::Kind::Folder : LocalFileStamp::Kind::Other;
    case posix::FileProblem::System:
        break;
    }
    return LocalFileStamp::Kind::Other;
}

posix::RegularFile OpenInStore(const std::string& relative, qint64 limit) {
    const QByteArray folder = QFile::encodeName(Store().programFolder);
    // O_PATH gives a handle that serves just as the starting point for OpenBeneath, so it is
    // closed as soon as the file has been opened. Callers check IsOpen() and take the reason for a
    // refusal from Problem().
    const int descriptor = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    posix::RegularFile file = posix::RegularFile::OpenBeneath(descriptor, relative, limit);
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    return file;
}

// A file's bytes handed to the engine as it reads them (on its own thread), never more than the
// allowance it was opened with.
class FileReply final : public QIODevice {
public:
    // The length is fixed when the file is opened: bytes added to the file later are not sent.
    // Unbuffered, so QIODevice keeps no read-ahead of its own.
    FileReply(posix::RegularFile file, qint64 length, QObject* parent)
        : QIODevice(parent), m_file(std::move(file)), m_length(length) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_length; }
    // The descriptor is moved first and QIODevice's position after it, so that the two agree. The
    // end itself, position == m_length, is allowed.
    bool seek(qint64 position) override {
        if (position < 0 || position > m_length ||
            ::lseek(m_file.Descriptor(), position, SEEK_SET) != position) {
            return false;
        }
        return QIODevice::seek(position);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // With a length of 1000 and the position at 900, a request for 512 bytes is cut to 100; at
        // 1000 the answer is 0, the end.
        const qint64 wanted = std::min(maxSize, m_length - pos());
        if (wanted <= 0) {
            return 0;
        }
        const std::int64_t got = m_file.Read(data, wanted);
        // Nothing read before m_length is reached, as when the file was shortened meanwhile, is an
        // error and not an end.
        if (got <= 0) {
            return -1;
        }
        g_bytesServed += got;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    posix::RegularFile m_file;
    qint64 m_length;
};

bool IsHtmlName(const QByteArray& path) {
    const QByteArray lower = path.toLower();
    return lower.endsWith(".htm") || lower.endsWith(".html");
}

QByteArray ContentType(const QByteArray& path, const QByteArray& head) {
    static const QMimeDatabase mimeTypes;
    return mimeTypes.mimeTypeForFileNameAndData(QFile::decodeName(path), head).name().toLatin1();
}

// What the pages shown lately have loaded: a page starts it anew. Both panes show the same
// listing, so a picture is asked for again under its own address; under another (a query of its
// own) the same file is not given twice.
struct PageLoad {
    qint64 bytes = 0;
    // Keyed by device and inode, so links to one file are the same picture whatever their names;
    // the value is the address it was first served under.
    std::map<std::pair<dev_t, ino_t>, QUrl> pictures;
};

class LocalFilesHandler final : public QWebEngineUrlSchemeHandler {
public:
    LocalFilesHandler(std::function<MissingPageContext()> context, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), m_context(std::move(context)) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        // The path's bytes as the page spelt them: a name need not be UTF-8.
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        const Located located = Locate(path);
        switch (located.place) {
        case StorePlace::Outside:
            return Refuse(job, LocalFileStamp::Kind::Outside);
        case StorePlace::Page:
            return ServePage(job, located.relative, path);
        case StorePlace::Picture:
            return ServePicture(job, located.relative, path);
        case StorePlace::FirstRun:
            m_load = PageLoad{};
            return ReplyOwnPage(job, FirstRunPageHtml());
        case StorePlace::Folder:
            return ServeFolder(job, path);
        }
    }

private:
    static void ReplyOwnPage(QWebEngineUrlRequestJob* job, const QByteArray& html) {
        // The job is the buffer's parent: the body lasts as long as the job that reads from it.
        auto* body = new QBuffer(job);
        body->setData(html);
        body->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=UTF-8"), body);
    }

    void ServePage(QWebEngineUrlRequestJob* job, const std::string& relative,
                   const QByteArray& path) {
        // Restarted before the file is opened, so a page that is then refused leaves an empty
        // tally too.
        m_load = PageLoad{};
        posix::RegularFile file = OpenInStore(relative, kMaxPageBytes);
        if (!file.IsOpen()) {
            return Refuse(job, KindOf(file.Problem(), file.Status()));
        }
        QByteArray page(static_cast<qsizetype>(file.Status().st_size), Qt::Uninitialized);
        const std::int64_t got = file.Read(page.data(), page.size());
        if (got < 0) {
            return Refuse(job, LocalFileStamp::Kind::Other);
        }
        // The buffer was sized from the status; a file that has shrunk since gives fewer bytes,
        // and the unfilled end must not be sent.
        page.truncate(static_cast<qsizetype>(got));
        m_load.bytes = page.size();
        g_bytesServed += page.size();
        QByteArray type;
        if (IsHtmlName(path)) {
            // The charset is judged from the stored bytes, before the escaping below changes them.
            // The escapes are plain ASCII, so the charset named still fits.
            type = "text/html;charset=" + PageCharsetName(StoredPageCharset(page));
            page = WithPictureNamesEscaped(page);
        } else {
            type = ContentType(path, page);
        }
        auto* body = new QBuffer(job);
        body->setData(page);
        body->open(QIODevice::ReadOnly);
        job->reply(type, body);
    }

    // Our own listing, not the engine's, whose times follow the machine's zone.
    void ServeFolder(QWebEngineUrlRequestJob* job, const QByteArray& path) {
        m_load = PageLoad{};
        const QString folder = QFile::decodeName(path);
        // Asked before IsStoreFolder, which is false for a folder that does not exist as well: the
        // page then names the real reason instead of calling it outside the store.
        const LocalFileStamp::Kind kind = StampOfLocalFile(folder).kind;
        if (kind != LocalFileStamp::Kind::Folder) {
            return Refuse(job, kind);
        }
        // Links resolved, it must still lie in the store.
        if (!IsStoreFolder(folder)) {
            return Refuse(job, LocalFileStamp::Kind::Outside);
        }
        ReplyOwnPage(job, FolderPageHtml(folder, ListFolder(path)));
    }

    void ServePicture(QWebEngineUrlRequestJob* job, const std::string& relative,
                      const QByteArray& path) {
        posix::RegularFile file = OpenInStore(relative, kMaxPictureBytes);
        if (!file.IsOpen()) {
            return Refuse(job, KindOf(file.Problem(), file.Status()));
        }
        const qint64 length = file.Status().st_size;
        const std::pair<dev_t, ino_t> identity{file.Status().st_dev, file.Status().st_ino};
        // The fragment does not reach the file, so "a.png#x" and "a.png" count as one address,
        // while "a.png?2" is another.
        QUrl address = job->requestUrl().adjusted(QUrl::RemoveFragment);
        const auto known = m_load.pictures.find(identity);
        // A file already served under a different address is refused, as is one that would take
        // the page's total past the allowance. The same address again is served again, and its
        // length counts again.
        if ((known != m_load.pictures.end() && known->second != address) ||
            m_load.bytes + length > kPageLoadBytes) {
            return Refuse(job, LocalFileStamp::Kind::TooLarge);
        }
        m_load.pictures.emplace(identity, std::move(address));
        // The whole length is counted before the engine reads a byte, so pictures asked for
        // together cannot each pass against the same remainder.
        m_load.bytes += length;
        QByteArray head(static_cast<qsizetype>(std::min<qint64>(length, 512)), Qt::Uninitialized);
        // pread leaves the descriptor's position alone, so FileReply still starts at byte 0. If it
        // fails, the head becomes empty and the type rests on the name.
        const qint64 headSize =
            ::pread(file.Descriptor(), head.data(), static_cast<size_t>(head.size()), 0);
        head.truncate(std::max<qint64>(headSize, 0));
        job->reply(ContentType(path, head), new FileReply(std::move(file), length, job));
    }

    // For a picture too: it then shows as a broken one, as a missing file would.
    void Refuse(QWebEngineUrlRequestJob* job, LocalFileStamp::Kind kind) {
        // The context is asked for at each refusal, so the page shows its present values; with no
        // function set, a default one stands in.
        ReplyOwnPage(job, MissingPageHtml(AddressOfEngineUrl(job->requestUrl()), kind,
                                          m_context ? m_context() : MissingPageContext{}));
    }

    std::function<MissingPageContext()> m_context;
    PageLoad m_load;
};

// These bytes must be escaped in a name: those beyond ASCII, which the engine would otherwise
// re-encode by its own rules, "#" and "?", which would end the path, and "%", which would be taken
// for an escape. The cast is needed where char is signed, as 0x80 and above would be negative.
bool IsPictureNameByte(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x80 || byte == '%' || byte == '#' || byte == '?';
}

// The quote that opens a picture reference ending at `at` ("src='" or "src=\""), if any.
std::optional<char> QuoteBefore(const QByteArray& page, qsizetype at) {
    if (at < 5) {
        return std::nullopt;
    }
    // Read backwards from the folder name: in "<img src='../image/a.png'>" it starts at 10, the
    // quote is at 9, "=" at 8 and "src" at 5 to 7. A space around the "=" makes it no match.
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

// Qt WebEngine wants custom schemes registered before the application object exists. Path syntax
// means an address without a host, such as "dravolin:/srv/d/html/a.htm".
void RegisterLocalFilesScheme() {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Only local pages may load or open it: a web page reaches no local file.
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void InstallLocalFilesHandler(QWebEngineProfile* profile,
                              std::function<MissingPageContext()> missingPageContext) {
    // The profile is the handler's parent and so deletes it.
    profile->installUrlSchemeHandler(kScheme,
                                     new LocalFilesHandler(std::move(missingPageContext), profile));
}

void SetLocalStore(LocalStore store) {
    Store() = std::move(store);
}

// Judged by the text alone: "html/sub" beneath the program folder is a Page and "html/sub/" a
// Folder, whatever is on the disk.
StorePlace PlaceInStore(const QString& path) {
    return Locate(QFile::encodeName(path)).place;
}

bool IsStoreFolder(const QString& path) {
    const QString program = Store().programFolder;
    if (program.isEmpty()) {
        return false;
    }
    // Links and ".." are resolved on both sides before comparing. A path that does not exist gives
    // an empty text, which matches neither folder.
    const QString folder = QFileInfo(path).canonicalFilePath();
    for (const char* part : {"html", "image"}) {
        const QString base = QFileInfo(program + u'/' + QLatin1String(part)).canonicalFilePath();
        // An empty base, from a missing "html" or "image", has to be skipped: with the slash added
        // it would be "/", the start of every absolute path. That slash also keeps "html2" from
        // passing as "html".
        if (!base.isEmpty() && (folder == base || folder.startsWith(base + u'/'))) {
            return true;
        }
    }
    return false;
}

qint64 LocalFilesBytesServed() {
    return g_bytesServed;
}

bool IsLocalFilesUrl(const QUrl& url) {
    return url.scheme() == QLatin1String(kScheme);
}

namespace {

// The parts stay percent-encoded, so a "%23" in a file's name does not become the start of a
// fragment when the address is put together again.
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
    // The folder view's address ends in "/" and is listed by the handler too; a folder under a
    // file's name (a listing's, say) is refused as any other file that is not a regular one.
    if (!address.isLocalFile()) {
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

// Picture names are rewritten so that requestStarted, decoding the path, gets back the very bytes
// the page holds. In "<img src='../image/a#1.png'>" the name runs from 19 to 26: the first 19
// bytes are copied, "a%231.png" is added, and copied becomes 26, leaving "'>" for the end.
QByteArray WithPictureNamesEscaped(const QByteArray& page) {
    static const QByteArray kPictureFolder = QByteArrayLiteral("../image/");
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype at = page.indexOf(kPictureFolder); at >= 0;
         at = page.indexOf(kPictureFolder, at + 1)) {
        const std::optional<char> quote = QuoteBefore(page, at);
        if (!quote) {
            // Skipped text is not lost: copied stays where it was, and the next rewrite or the
            // last line takes it along.
            continue;
        }
        const qsizetype nameStart = at + kPictureFolder.size();
        const qsizetype nameEnd = page.indexOf(*quote, nameStart);
        // Without a closing quote the name has no end, so the rest of the page goes out as it is.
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
    // Still 0 means no name was rewritten, since a name's end lies past the start of the page.
    if (copied == 0) {
        return page;
    }
    return out + page.mid(copied);
}
