#pragma once

#include "core/atomic_file.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace http {
class Client;
struct Transfer;
struct Answer;
} // namespace http

// How a request goes out: at once, or through the harvest, which may ask again.
using PictureRequest = std::function<http::Answer(const http::Transfer&)>;
using PictureAsker = std::function<http::Answer(const PictureRequest&, const http::Transfer&)>;

// The last segment of a picture address, in the page's own bytes; empty when it has none usable
// as a file name in image/.
QByteArray PictureLocalName(const QByteArray& address);

// Whether the bytes begin as a picture does: GIF, JPEG, PNG, WebP or BMP.
bool IsPictureBytes(const QByteArray& bytes);

// The address of a picture as it goes on the wire: the page's bytes, percent-encoded where a
// URL cannot carry them as they are.
QString PictureUrl(const QString& listingBase, const QByteArray& address);

// Where the cache keeps which address each picture in image/ came from. A picture's name comes
// from an address that ends at an apostrophe, so this name can never be a picture's.
inline constexpr const char* kPictureOriginsName = "'origins.txt";

// Where a picture in image/ came from, as the record of origins keeps it.
struct PictureOrigin {
    QByteArray url;
    std::int64_t lastModified = -1; // -1 when the service gave none
    QByteArray digest; // of the bytes stored, so a file replaced by any other means is known
    bool operator==(const PictureOrigin&) const = default;
};
// The record's text, by local name: lines that are no record of a picture's name are left out.
QHash<QByteArray, PictureOrigin> ParsePictureOrigins(const QByteArray& text);
// The text of the record, one line a picture in name order; ParsePictureOrigins reads it back.
QByteArray PictureOriginsText(const QHash<QByteArray, PictureOrigin>& origins);

enum class PictureResult {
    Stored,       // downloaded, or confirmed unchanged
    AlreadyAsked, // stored, refused or too large earlier in this harvest; not asked again
    Failed,       // the service answered without the picture, or cut it short
    NotAsked,     // the address names no file in image/, or is no web address: nothing sent
    Silent,       // no connection, a time-out, no answer
    TooLarge,     // longer than a picture may be; nothing kept
    Abandoned,    // given up on request; nothing written
    NotWritten,   // came, but could not be put into image/
};

// The pictures of listing pages in image/, for one harvest. Each address the service answered is
// asked at most once per harvest; a later harvest asks conditionally only when the cached file is
// known to have come from the same address, so a picture that shares its name with another is never
// kept on the other's date.
class ImageCache final {
public:
    ImageCache(http::Client& http, QString programFolder);

    // One picture: listingBase + "ntv/" + the address bytes taken from the page.
    PictureResult CacheImage(const QString& listingBase, const QByteArray& address,
                             const http::Transfer& transfer, const PictureAsker& ask = {});
    // Asks ahead of its turn for the request CacheImage would make for this picture; nothing for
    // a picture it would not ask for, or whose name an earlier address of this harvest took
    // (that one's answer decides how this one is asked). With plainOnly, nothing for a picture
    // that would be asked conditionally: a page further on may store its name first.
    void FetchAhead(const QString& listingBase, const QByteArray& address,
                    const http::Transfer& transfer, bool plainOnly = false);
    // Writes what was learnt about the pictures' origins, when anything changed; deferred, the
    // flush is the caller's. Left unwritten (a crash), the next harvest only asks more plainly.
    void SaveOrigins(Durability durability = Durability::Flushed);
    // image/'s modification time now, when the record as written says what image/ holds; nothing
    // when it was not checked or could not be written.
    std::optional<struct timespec> SealTime() const;
    // Once everything put into image/ up to SealTime is on the disk: the record of origins takes
    // that time, so the next harvest knows that no name in image/ was added, removed or replaced
    // since, and trusts the record without reading the pictures. Safe on any thread.
    static void Seal(const QString& programFolder, const struct timespec& time);

    const QString& LastWriteError() const { return m_lastWriteError; }
    QString PicturePath(const QByteArray& localName) const;

private:
    using Origin = PictureOrigin;
    enum class Entry { Picture, Folder, Other };

    static std::optional<QHash<QByteArray, Entry>> ListFolder(const QString& folder);
    // The record and one listing of image/, at the first picture asked.
    void LoadOrigins();
    // Whether image/ holds a folder under the name, which no download may replace.
    bool IsFolder(const QByteArray& localName) const;
    // Whether the cached file of that name is what the record says, read only when image/
    // changed since the record was sealed.
    bool Matches(const QByteArray& localName, const Origin& origin);
    std::optional<std::int64_t> ConditionFor(const QByteArray& localName, const QByteArray& url);

    http::Client& m_http;
    QString m_programFolder;
    QHash<QByteArray, Origin> m_origins; // by local name
    bool m_originsLoaded = false;
    bool m_originsChanged = false;
    // image/'s entries by name, from one listing and kept as the harvest writes; nothing when the
    // folder could not be listed.
    std::optional<QHash<QByteArray, Entry>> m_entries;
    bool m_sealed = false;                     // image/ unchanged since the record was sealed
    QSet<QString> m_answeredThisHarvest;       // by address: stored, refused or too large
    QHash<QByteArray, QString> m_firstAddress; // by local name: the first address asked for it
    QString m_lastWriteError;
};
