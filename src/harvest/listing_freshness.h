#pragma once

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

// The hours whose text differs between two listing files: the text between one hour anchor and
// the next, tags and white space left out. An hour only one of them has differs too.
QList<int> ChangedHours(const QByteArray& before, const QByteArray& after);

// The digest the record keeps of a listing file's bytes.
QByteArray ListingDigest(const QByteArray& bytes);

// What the viewer says of the listing in view: "取得 2026/12/21 05:12" in Japan time, from the
// file's modification time; "（確認 …）" when the service confirmed it later; and a plain warning
// when a date within the refresh window was neither fetched nor confirmed within a day. Empty
// when there is no such file. `stale` carries the warning apart from the text, for the colour.
struct ListingStampText {
    QString text;
    bool stale = false;
};
ListingStampText ListingStamp(const QString& programFolder, const QString& fileName,
                              const QDateTime& now, int refreshDays);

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
    void Save();

    // For the viewer: the record of one listing, read afresh, only while it describes the file.
    static std::optional<ListingFreshness> Read(const QString& programFolder,
                                                const QString& fileName);

private:
    void Load();

    QString m_programFolder;
    QHash<QString, ListingFreshness> m_entries; // by listing file name
    bool m_loaded = false;
    bool m_changed = false;
};
