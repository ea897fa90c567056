#include "harvest/image_cache.h"

#include "core/atomic_file.h"
#include "core/catalogue.h"
#include "core/file_reader.h"
#include "core/program_context.h"
#include "harvest/listing_freshness.h"
#include "platform/http_client.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <algorithm>
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace {

constexpr std::int64_t kMaxOriginsFileBytes = 16LL * 1024 * 1024;
// A cached file larger than any picture the harvest keeps is not read to be recognised.
constexpr std::int64_t kMaxRecognisedPictureBytes = 16LL * 1024 * 1024;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes a URL path or query carries as they are; '%' only when it already starts an escape.
bool KeepsAsIs(const QByteArray& address, qsizetype i) {
    const char c = address[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    if (c == '%') {
        // Both digits must lie within the address. "%41" stays as it is, while the '%' of "%4" at
        // the end or of "%zz" is encoded as "%25".
        return i + 2 < address.size() && IsHexDigit(address[i + 1]) && IsHexDigit(address[i + 2]);
    }
    static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/?";
    // Anything not listed gets encoded, among it blanks, bytes above 0x7F and '#', which would
    // otherwise start a fragment and cut the address short.
    return kAllowed.find(c) != std::string_view::npos;
}

// Hex digits hold no blank or line break, so the digest can stand unencoded as a field of the
// origins file.
QByteArray Digest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

// A file of image/ by its name in the file system's bytes, which QFile cannot always spell. A
// link, FIFO or oversized file under the name is no cached picture.
std::optional<QByteArray> ReadPicture(const QString& folder, const QByteArray& name,
                                      std::int64_t limit) {
    return ReadWholeFile(QFile::encodeName(folder) + '/' + name, limit, LinkRule::Refuse).bytes;
}

} // namespace

QByteArray PictureLocalName(const QByteArray& address) {
    QByteArray name = address.mid(address.lastIndexOf('/') + 1);
    // The name becomes a file in image/: nothing that names a folder or climbs out of it.
    if (name.isEmpty() || name == "." || name == ".." || name.contains('\\') ||
        name.contains('\0') || name == kPictureOriginsName || name == kListingFreshnessName) {
        return {};
    }
    return name;
}

// One line per picture: name, address, Last-Modified (-1 when the service gave none) and the
// digest of the bytes stored, the first two percent-encoded.
QHash<QByteArray, PictureOrigin> ParsePictureOrigins(const QByteArray& text) {
    QHash<QByteArray, PictureOrigin> origins;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 4) {
            continue;
        }
        bool ok = false;
        const std::int64_t lastModified = fields[2].toLongLong(&ok);
        const QByteArray name = QByteArray::fromPercentEncoding(fields[0]);
        if (!ok || name.isEmpty() || PictureLocalName(name) != name) {
            continue;
        }
        origins.insert(name, {QByteArray::fromPercentEncoding(fields[1]), lastModified, fields[3]});
    }
    return origins;
}

QByteArray PictureOriginsText(const QHash<QByteArray, PictureOrigin>& origins) {
    QList<QByteArray> names = origins.keys();
    std::sort(names.begin(), names.end());
    QByteArray text;
    for (const QByteArray& name : std::as_const(names)) {
        const PictureOrigin& origin = origins[name];
        text += name.toPercentEncoding() + ' ' + origin.url.toPercentEncoding() + ' ' +
                QByteArray::number(static_cast<qlonglong>(origin.lastModified)) + ' ' +
                origin.digest + '\n';
    }
    return text;
}

bool IsPictureBytes(const QByteArray& bytes) {
    static constexpr std::array<std::string_view, 6> kSignatures = {
        std::string_view("GIF87a"),       std::string_view("GIF89a"),
        std::string_view("\xFF\xD8\xFF"), std::string_view("\x89PNG\r\n\x1A\n"),
        std::string_view("BM"),           std::string_view("RIFF"),
    };
    const QByteArrayView view(bytes);
    for (const std::string_view signature : kSignatures) {
        if (!view.startsWith(
                QByteArrayView(signature.data(), static_cast<qsizetype>(signature.size())))) {
            continue;
        }
        // RIFF holds other things than pictures; WebP names itself after the length.
        return signature != "RIFF" || (view.size() >= 12 && view.sliced(8, 4) == "WEBP");
    }
    return false;
}

QString PictureUrl(const QString& listingBase, const QByteArray& address) {
    QByteArray encoded;
    encoded.reserve(address.size());
    for (qsizetype i = 0; i < address.size(); ++i) {
        if (KeepsAsIs(address, i)) {
            encoded.append(address[i]);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            // char may be signed, and a negative value would index outside kHex. Byte 0xE3 gives
            // 14 and 3, so "%E3".
            const auto byte = static_cast<unsigned char>(address[i]);
            encoded.append('%');
            encoded.append(kHex[byte >> 4]);
            encoded.append(kHex[byte & 0x0F]);
        }
    }
    return listingBase + QStringLiteral("ntv/") + QString::fromLatin1(encoded);
}

ImageCache::ImageCache(http::Client& http, QString programFolder)
    : m_http(http), m_programFolder(std::move(programFolder)) {}

QString ImageCache::PicturePath(const QByteArray& localName) const {
    return ImagePath(m_programFolder, QFile::decodeName(localName));
}

std::optional<QHash<QByteArray, ImageCache::Entry>> ImageCache::ListFolder(const QString& folder) {
    DIR* stream = ::opendir(QFile::encodeName(folder).constData());
    if (stream == nullptr) {
        return std::nullopt;
    }
    QHash<QByteArray, Entry> entries;
    while (const dirent* item = ::readdir(stream)) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        // Where the file system does not say, the entry is nothing the cache takes for a picture.
        entries.insert(name, item->d_type == DT_REG   ? Entry::Picture
                             : item->d_type == DT_DIR ? Entry::Folder
                                                      : Entry::Other);
    }
    ::closedir(stream);
    return entries;
}

// The record is trusted as it stands when it carries image/'s own modification time: nothing was
// added, removed or renamed there since it was sealed. Otherwise each picture it names is read
// once and kept only if its bytes are the ones recorded.
void ImageCache::LoadOrigins() {
    m_originsLoaded = true;
    const QString folder = ImageFolder(m_programFolder);
    const FileBytes record = ReadWholeFile(QFile::encodeName(folder) + '/' + kPictureOriginsName,
                                           kMaxOriginsFileBytes, LinkRule::Refuse);
    m_entries = ListFolder(folder);
    if (!record.bytes || !m_entries) {
        return;
    }
    m_origins = ParsePictureOrigins(*record.bytes);
    struct stat info {};
    const bool sealed = ::stat(QFile::encodeName(folder).constData(), &info) == 0 &&
                        info.st_mtim.tv_sec == record.status.st_mtim.tv_sec &&
                        info.st_mtim.tv_nsec == record.status.st_mtim.tv_nsec;
    if (sealed) {
        return;
    }
    for (auto it = m_origins.begin(); it != m_origins.end();) {
        if (Matches(it.key(), *it)) {
            ++it;
        } else {
            it = m_origins.erase(it);
            m_originsChanged = true;
        }
    }
}

bool ImageCache::Matches(const QByteArray& localName, const Origin& origin) {
    if (m_entries->value(localName, Entry::Other) != Entry::Picture) {
        return false;
    }
    const std::optional<QByteArray> stored =
        ReadPicture(ImageFolder(m_programFolder), localName, kMaxRecognisedPictureBytes);
    return stored && Digest(*stored) == origin.digest;
}

bool ImageCache::IsFolder(const QByteArray& localName) const {
    return m_entries && m_entries->value(localName, Entry::Other) == Entry::Folder;
}

void ImageCache::SaveOrigins(Durability durability) {
    // Loaded at the latest here, so that a seal speaks of a record checked.
    if (!m_originsLoaded) {
        LoadOrigins();
    }
    if (!m_originsChanged) {
        return;
    }
    if (WriteFileAtomically(ImagePath(m_programFolder, QString::fromLatin1(kPictureOriginsName)),
                            PictureOriginsText(m_origins), LinkHandling::ReplaceLink, nullptr,
                            durability)) {
        m_originsChanged = false;
    }
}

std::optional<struct timespec> ImageCache::SealTime() const {
    // A record this harvest has not checked, or could not write, says nothing sure of image/.
    struct stat info {};
    if (!m_originsLoaded || m_originsChanged || !m_entries ||
        ::stat(QFile::encodeName(ImageFolder(m_programFolder)).constData(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_mtim;
}

void ImageCache::Seal(const QString& programFolder, const struct timespec& time) {
    const QByteArray record =
        QFile::encodeName(ImageFolder(programFolder)) + '/' + kPictureOriginsName;
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    ::utimensat(AT_FDCWD, record.constData(), times, AT_SYMLINK_NOFOLLOW);
}

// The date to ask with, only when the file in image/ is what came from this very address.
std::optional<std::int64_t> ImageCache::ConditionFor(const QByteArray& localName,
                                                     const QByteArray& url) {
    if (!m_originsLoaded) {
        LoadOrigins();
    }
    const auto found = m_origins.constFind(localName);
    // What the record names is in image/ as recorded: checked when loaded, or sealed.
    if (found == m_origins.constEnd() || found->url != url || found->lastModified < 0 ||
        !m_entries || m_entries->value(localName, Entry::Other) != Entry::Picture) {
        return std::nullopt;
    }
    return found->lastModified;
}

void ImageCache::FetchAhead(const QString& listingBase, const QByteArray& address,
                            const http::Transfer& transfer, bool plainOnly) {
    const QByteArray localName = PictureLocalName(address);
    const QString url = PictureUrl(listingBase, address);
    if (!IsWebAddress(listingBase) || localName.isEmpty() || m_answeredThisHarvest.contains(url)) {
        return;
    }
    const QString first = m_firstAddress.value(localName, url);
    if (first != url) {
        return;
    }
    http::Transfer request = transfer;
    request.ifModifiedSince = ConditionFor(localName, url.toUtf8());
    if ((plainOnly && request.ifModifiedSince) || IsFolder(localName)) {
        return;
    }
    request.targetListed = m_entries.has_value();
    m_firstAddress.insert(localName, url);
    m_http.DownloadAhead(url, request);
}

PictureResult ImageCache::CacheImage(const QString& listingBase, const QByteArray& address,
                                     const http::Transfer& transfer, const PictureAsker& ask) {
    if (!IsWebAddress(listingBase)) {
        return PictureResult::NotAsked;
    }
    const QByteArray localName = PictureLocalName(address);
    if (localName.isEmpty()) {
        return PictureResult::NotAsked;
    }
    const QString url = PictureUrl(listingBase, address);
    if (m_answeredThisHarvest.contains(url)) {
        return PictureResult::AlreadyAsked;
    }
    const QByteArray urlBytes = url.toUtf8();
    if (!m_firstAddress.contains(localName)) {
        m_firstAddress.insert(localName, url);
    }
    http::Transfer request = transfer;
    request.ifModifiedSince = ConditionFor(localName, urlBytes);
    if (IsFolder(localName)) {
        return PictureResult::NotAsked;
    }
    request.targetListed = m_entries.has_value();
    // An error page or a notice under a picture's name never replaces the picture.
    request.accept = [](const QByteArray& body) { return IsPictureBytes(body); };
    const PictureRequest download = [this, &url, &localName](const http::Transfer& t) {
        return m_http.DownloadToFile(url, ImageFolder(m_programFolder), localName, t);
    };
    const http::Answer answer = ask ? ask(download, request) : download(request);
    switch (answer.outcome) {
    case http::Outcome::Body:
        m_origins.insert(localName,
                         {urlBytes, answer.lastModified.value_or(-1), Digest(answer.body)});
        m_originsChanged = true;
        if (m_entries) {
            m_entries->insert(localName, Entry::Picture);
        }
        m_answeredThisHarvest.insert(url);
        return PictureResult::Stored;
    case http::Outcome::NotModified:
        m_answeredThisHarvest.insert(url);
        return PictureResult::Stored;
    case http::Outcome::NoAnswer:
        return PictureResult::Silent;
    case http::Outcome::Cut:
        // Answered, so no sign of a silent service. Its retry was had: asking again for every
        // page that shows it would cost a service that cuts pictures a request a page.
        m_answeredThisHarvest.insert(url);
        return PictureResult::Failed;
    case http::Outcome::TooLarge:
        m_answeredThisHarvest.insert(url);
        return PictureResult::TooLarge;
    case http::Outcome::Abandoned:
        return PictureResult::Abandoned;
    case http::Outcome::NotWritten:
        m_lastWriteError = answer.writeError;
        return PictureResult::NotWritten;
    case http::Outcome::Refused:
        m_answeredThisHarvest.insert(url);
        break;
    case http::Outcome::NotSent:
        return PictureResult::NotAsked;
    }
    return PictureResult::Failed;
}
