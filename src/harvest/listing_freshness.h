#pragma once

#include "core/atomic_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// What the harvest keeps about each listing file in html/: the validators the service sent with
// it (so a later harvest can ask whether it changed), when the service last confirmed it, and the
// hours that differed when it was last replaced (for the viewer's marks). It lives in image/
// beside the pictures' origins, under a name no picture can have (a picture's name ends at an
// apostrophe), so html/ holds listings alone; export and import carry it with the pictures.
inline constexpr const char* kListingFreshnessName = "'listings.txt";

struct ListingFreshness {
    QByteArray entityTag;           // as the service sent it; empty when none
    std::int64_t lastModified = -1; // seconds since the epoch; -1 when none
    QByteArray digest;              // of the bytes stored, so a file replaced otherwise is known
    std::int64_t confirmed = -1;    // when the service last said the file is current
    QList<int> changedHours;        // hour anchors (0..23) that differed at the last replacement
};

// The record's text, by listing name: lines that are no record of a listing are left out, and
// so are hours outside 0..23 and an hour named twice.
QHash<QString, ListingFreshness> ParseFreshnessRecord(const QByteArray& text);
// One line of the record; ParseFreshnessRecord reads it back.
QByteArray FreshnessRecordLine(const QString& name, const ListingFreshness& entry);

// The hours whose text differs between two listing files: the text between one hour anchor and
// the next, tags and white space left out. An hour only one of them has differs too.
QList<int> ChangedHours(const QByteArray& before, const QByteArray& after);

// The digest the record keeps of a listing file's bytes.
QByteArray ListingDigest(const QByteArray& bytes);

// What the viewer says of the listing in view: "取得 12/21 05:12" in Japan time (the year shown
// only when it is not this one), from the
// file's modification time; "（確認 …）" when the service confirmed it later; and a plain warning
// when a date within the refresh window was neither fetched nor confirmed within a day. Empty
// when there is no such file. `stale` carries the warning apart from the text, for the colour.
struct ListingStampText {
    QString text;
    bool stale = false;
};
ListingStampText ListingStamp(const QString& programFolder, const QString& fileName,
                              const QDateTime& now, int refreshDays);
// As above, with the listing's record (or none) already at hand.
ListingStampText ListingStamp(const QString& programFolder, const QString& fileName,
                              const QDateTime& now, int refreshDays,
                              const std::optional<ListingFreshness>& record);

// Which file a name stands for, and which version of it: an atomic replacement is another inode,
// an edit in place another size or modification time.
struct FileVersion {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileVersion&) const = default;
};
FileVersion VersionOf(const QString& path);

class FreshnessRecord final {
public:
    explicit FreshnessRecord(QString programFolder);

    // The record of a listing, only while the file in html/ is still the one it describes.
    std::optional<ListingFreshness> Find(const QString& fileName);
    // The file was written (or found unchanged) with these bytes and validators, at now.
    void Stored(const QString& fileName, const QByteArray& bytes, const QByteArray& entityTag,
                std::optional<std::int64_t> lastModified, QList<int> changedHours,
                std::int64_t now);
    // The service confirmed the file, at now, without sending it again.
    void Confirmed(const QString& fileName, std::int64_t now);
    // Writes the record when anything changed; entries of files no longer in html/ are dropped.
    // Deferred, the flush is the caller's.
    void Save(Durability durability = Durability::Flushed);

    // For the viewer: the record of one listing, read afresh, only while it describes the file.
    static std::optional<ListingFreshness> Read(const QString& programFolder,
                                                const QString& fileName);

private:
    friend class FreshnessCache;
    void Load();

    QString m_programFolder;
    QHash<QString, ListingFreshness> m_entries; // by listing file name
    QHash<QString, QByteArray> m_lines;         // each entry's line as last saved, while unchanged
    bool m_loaded = false;
    bool m_changed = false;
};

// The viewer's copy of the record: read once, and read again only when its file is another or
// has changed; a listing's check against its digest is kept while the listing's file stays the
// same. A click on an hour of the listing shown reads neither file.
class FreshnessCache final {
public:
    explicit FreshnessCache(QString programFolder);

    // As FreshnessRecord::Read, from the copy while the files are unchanged.
    std::optional<ListingFreshness> Find(const QString& fileName);

private:
    struct Checked {
        FileVersion listing;
        QByteArray digest; // of the record's entry the listing was checked against
        bool matches = false;
    };

    QString m_programFolder;
    bool m_read = false;
    FileVersion m_recordVersion;
    QHash<QString, ListingFreshness> m_entries;
    QHash<QString, Checked> m_checked;
};
