/*
 * Keeps one record, a text file in the image folder, of when each stored listing was last
 * confirmed current, which answer it came from and which hours changed in it. FreshnessRecord
 * loads that text once, takes changes through Stored and Confirmed in memory, and puts them on
 * disk only at Save. A look-up hands out an entry only while the listing's bytes still have the
 * recorded digest, so a listing replaced by other means counts as unknown. FreshnessCache gives
 * the same answer for repeated look-ups, reading again only what has a new file version.
 * ListingStamp turns the entry and the file's time into the label shown.
 */
#include "harvest/listing_freshness.h"

#include "core/atomic_file.h"
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/file_reader.h"
#include "core/plain_files.h"
#include "core/program_context.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <sys/stat.h>

namespace {

constexpr qint64 kMaxRecordBytes = 16LL * 1024 * 1024;
constexpr qint64 kMaxListingBytes = 64LL * 1024 * 1024;
// Matched byte for byte: the capitals and the apostrophe count.
constexpr std::string_view kAnchor = "<A NAME='L";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The text of each hour block by its hour, tags and white space left out.
QMap<int, QByteArray> HourBlocks(const QByteArray& listing) {
    // Whatever stands before the first anchor belongs to no hour, and the last block runs to the
    // end of the page.
    QMap<int, QByteArray> blocks;
    const QByteArrayView anchor(kAnchor.data(), static_cast<qsizetype>(kAnchor.size()));
    qsizetype at = listing.indexOf(anchor);
    while (at >= 0) {
        const qsizetype nameStart = at + anchor.size();
        const qsizetype nameEnd = listing.indexOf('\'', nameStart);
        // Searched from behind the current anchor, so each turn moves forward and the loop ends.
        const qsizetype next = listing.indexOf(anchor, nameStart);
        const qsizetype end = next < 0 ? listing.size() : next;
        bool ok = false;
        const int hour =
            nameEnd < 0 ? -1 : listing.mid(nameStart, nameEnd - nameStart).trimmed().toInt(&ok);
        // An anchor whose name is no hour from 0 to 23 still ends the block before it, but its own
        // text is dropped.
        if (ok && hour >= 0 && hour <= 23) {
            QByteArray text;
            bool inTag = false;
            // Starts inside the anchor tag, so the rest of that tag goes in as well: "<A
            // NAME='L5'>News <B>x</B>" gives "5'Newsx". Both versions of a page are read the same
            // way, so this does not disturb the comparison.
            for (qsizetype i = nameStart; i < end; ++i) {
                const char c = listing[i];
                if (c == '<') {
                    inTag = true;
                } else if (c == '>') {
                    inTag = false;
                } else if (!inTag && !IsSpace(c)) {
                    text.append(c);
                }
            }
            // A repeated hour (two anchors of one name) keeps both texts.
            blocks[hour] += text;
        }
        at = next;
    }
    return blocks;
}

std::optional<QByteArray> ListingBytes(const QString& programFolder, const QString& fileName) {
    const FileBytes file =
        ReadWholeFile(ListingPath(programFolder, fileName), kMaxListingBytes, LinkRule::Refuse);
    return file.bytes;
}

QByteArray HoursText(const QList<int>& hours) {
    if (hours.isEmpty()) {
        return "-";
    }
    QByteArray text;
    for (const int hour : hours) {
        text += (text.isEmpty() ? "" : ",") + QByteArray::number(hour);
    }
    return text;
}

// Reads back what HoursText wrote, keeping the order. Parts that are no number, out of range or
// repeated are dropped one by one: "5,99,5,x" gives only 5.
QList<int> ParseHours(const QByteArray& text) {
    QList<int> hours;
    if (text == "-") {
        return hours;
    }
    for (const QByteArray& part : text.split(',')) {
        bool ok = false;
        const int hour = part.toInt(&ok);
        if (ok && hour >= 0 && hour <= 23 && !hours.contains(hour)) {
            hours.append(hour);
        }
    }
    return hours;
}

std::optional<QByteArray> ReadRecordText(const QString& programFolder) {
    return ReadWholeFile(ImagePath(programFolder, QString::fromLatin1(kListingFreshnessName)),
                         kMaxRecordBytes, LinkRule::Refuse)
        .bytes;
}

} // namespace

// One line per listing: name, entity tag (percent-encoded, "-" for none), Last-Modified,
// digest, confirmed, changed hours ("-" for none).
QHash<QString, ListingFreshness> ParseFreshnessRecord(const QByteArray& text) {
    // A line without exactly six fields is skipped, the empty piece after the final newline among
    // them. The split at spaces works because the name and the tag are percent-encoded and the
    // other fields hold no space. When a name occurs twice, the later line wins.
    QHash<QString, ListingFreshness> entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 6) {
            continue;
        }
        bool modifiedOk = false;
        bool confirmedOk = false;
        ListingFreshness entry;
        // Compared before decoding: a bare "-" means no tag, while "%2D" decodes to a tag that
        // really is "-".
        entry.entityTag =
            fields[1] == "-" ? QByteArray() : QByteArray::fromPercentEncoding(fields[1]);
        entry.lastModified = fields[2].toLongLong(&modifiedOk);
        entry.digest = fields[3];
        entry.confirmed = fields[4].toLongLong(&confirmedOk);
        entry.changedHours = ParseHours(fields[5]);
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[0]));
        // A name with a slash would lead out of the listings' folder, so its line is refused.
        if (modifiedOk && confirmedOk && !name.isEmpty() && !name.contains(u'/')) {
            entries.insert(name, entry);
        }
    }
    return entries;
}

QByteArray FreshnessRecordLine(const QString& name, const ListingFreshness& entry) {
    // A tag that is "-" alone would read back as none.
    const QByteArray tag = entry.entityTag.isEmpty() ? QByteArray("-")
                           : entry.entityTag == "-"  ? QByteArray("%2D")
                                                     : entry.entityTag.toPercentEncoding();
    return name.toUtf8().toPercentEncoding() + ' ' + tag + ' ' +
           QByteArray::number(static_cast<qlonglong>(entry.lastModified)) + ' ' + entry.digest +
           ' ' + QByteArray::number(static_cast<qlonglong>(entry.confirmed)) + ' ' +
           HoursText(entry.changedHours) + '\n';
}

// The hours, in ascending order, whose visible text differs or that only one of the pages has. If
// hour 5 goes from "News" to "Sport" and hour 6 is new, the result is 5 and 6; a change in tags or
// white space alone gives nothing.
QList<int> ChangedHours(const QByteArray& before, const QByteArray& after) {
    const QMap<int, QByteArray> old = HourBlocks(before);
    const QMap<int, QByteArray> fresh = HourBlocks(after);
    QList<int> changed;
    for (int hour = 0; hour < 24; ++hour) {
        const auto a = old.constFind(hour);
        const auto b = fresh.constFind(hour);
        const bool inOld = a != old.constEnd();
        const bool inFresh = b != fresh.constEnd();
        if (inOld != inFresh || (inOld && *a != *b)) {
            changed.append(hour);
        }
    }
    return changed;
}

QByteArray ListingDigest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

ListingStampText ListingStamp(const QString& programFolder, const QString& fileName,
                              const QDateTime& now, int refreshDays) {
    // Reads the record and the whole listing from disk on every call; a caller that already holds
    // the entry passes it to the other overload.
    return ListingStamp(programFolder, fileName, now, refreshDays,
                        FreshnessRecord::Read(programFolder, fileName));
}

ListingStampText ListingStamp(const QString& programFolder, const QString& fileName,
                              const QDateTime& now, int refreshDays,
                              const std::optional<ListingFreshness>& record) {
    const QFileInfo file(ListingPath(programFolder, fileName));
    if (!file.isFile()) {
        return {};
    }
    // The year as Japan has it: at 15:30 UTC on 31 December it is already the next one there.
    const int thisYear = now.toTimeZone(JapanTimeZone()).date().year();
    const auto japan = [thisYear](const QDateTime& time) {
        // Digits only, so the stamp reads the same under any locale; the year only when it is
        // not this one, so the stamp fits the address box.
        const QDateTime local = time.toTimeZone(JapanTimeZone());
        return local.toString(local.date().year() == thisYear ? QStringLiteral("MM/dd HH:mm")
                                                              : QStringLiteral("yyyy/MM/dd HH:mm"));
    };
    const QDateTime fetched = file.lastModified().toUTC();
    QString stamp = QStringLiteral("取得 ") + japan(fetched);
    QDateTime latest = fetched;
    if (record) {
        const QDateTime confirmed =
            QDateTime::fromSecsSinceEpoch(record->confirmed, QTimeZone::utc());
        // Stored sets the confirmation to about the time the file is written, so only one more
        // than a minute later is worth showing. Fetched at 10:00:00 and confirmed at 10:00:30
        // gives -30 and no note; confirmed at 10:02:00 gives -120 and the note.
        if (record->confirmed >= 0 && confirmed.secsTo(fetched) < -60) {
            stamp += QStringLiteral("（確認 ") + japan(confirmed) + QStringLiteral("）");
            latest = confirmed;
        }
    }
    const std::optional<QDate> date = ListingFileDate(fileName);
    const QDate today = now.toTimeZone(JapanTimeZone()).date();
    // A file name without a date gets -1, as if the day were past, and so is never called stale.
    const qint64 ahead = date ? today.daysTo(*date) : -1;
    // With refreshDays 3, listings for today, tomorrow and the day after can go stale, once more
    // than 24 hours have passed since the later of fetch and noted confirmation. Past days never
    // do.
    const bool stale = ahead >= 0 && ahead < refreshDays && latest.secsTo(now) > 24 * 3600;
    if (stale) {
        stamp += QStringLiteral("（1 日以上前）");
    }
    return {stamp, stale};
}

FreshnessRecord::FreshnessRecord(QString programFolder)
    : m_programFolder(std::move(programFolder)) {}

void FreshnessRecord::Load() {
    if (m_loaded) {
        return;
    }
    // Set before reading, so a missing or unreadable record counts as empty and is not tried again
    // by this object.
    m_loaded = true;
    if (const std::optional<QByteArray> text = ReadRecordText(m_programFolder)) {
        m_entries = ParseFreshnessRecord(*text);
    }
}

std::optional<ListingFreshness> FreshnessRecord::Find(const QString& fileName) {
    Load();
    const auto found = m_entries.constFind(fileName);
    if (found == m_entries.constEnd()) {
        return std::nullopt;
    }
    // Reads and digests the whole listing on each call. One that is gone, too large or a link
    // gives no bytes and so no entry.
    const std::optional<QByteArray> stored = ListingBytes(m_programFolder, fileName);
    if (!stored || ListingDigest(*stored) != found->digest) {
        return std::nullopt;
    }
    return *found;
}

void FreshnessRecord::Stored(const QString& fileName, const QByteArray& bytes,
                             const QByteArray& entityTag, std::optional<std::int64_t> lastModified,
                             QList<int> changedHours, std::int64_t now) {
    // Needed before the insert: a later Load would overwrite the new entry, and Save would write a
    // record without the other listings.
    Load();
    ListingFreshness entry;
    entry.entityTag = entityTag;
    entry.lastModified = lastModified.value_or(-1);
    // The bytes must be those put into the listing's file, or Find will reject the entry.
    entry.digest = ListingDigest(bytes);
    entry.confirmed = now;
    entry.changedHours = std::move(changedHours);
    m_entries.insert(fileName, entry);
    // Save reuses the lines it has made, so any change to an entry must drop its line or the old
    // text is written again.
    m_lines.remove(fileName);
    m_changed = true;
}

void FreshnessRecord::Confirmed(const QString& fileName, std::int64_t now) {
    Load();
    // A name without an entry is left alone; otherwise only the time moves, and tag, digest and
    // changed hours stay.
    const auto found = m_entries.find(fileName);
    if (found != m_entries.end()) {
        found->confirmed = now;
        m_lines.remove(fileName);
        m_changed = true;
    }
}

void FreshnessRecord::Save(Durability durability) {
    if (!m_changed) {
        return;
    }
    QStringList names = m_entries.keys();
    std::sort(names.begin(), names.end());
    // One reading of html/, not a look at each listing: a store holds thousands.
    const QStringList listed = PlainFilesIn(HtmlFolder(m_programFolder));
    const QSet<QString> stored(listed.cbegin(), listed.cend());
    QByteArray text;
    for (const QString& name : std::as_const(names)) {
        // A file deleted since takes its record with it.
        if (!stored.contains(name)) {
            continue;
        }
        // Saved at every region's end: only the lines of entries changed since are made anew.
        auto line = m_lines.find(name);
        if (line == m_lines.end()) {
            line = m_lines.insert(name, FreshnessRecordLine(name, m_entries[name]));
        }
        text += *line;
    }
    if (WriteFileAtomically(ImagePath(m_programFolder, QString::fromLatin1(kListingFreshnessName)),
                            text, LinkHandling::ReplaceLink, nullptr, durability)) {
        // Cleared only once the file is written, so after a failure the next Save tries again.
        m_changed = false;
    }
}

std::optional<ListingFreshness> FreshnessRecord::Read(const QString& programFolder,
                                                      const QString& fileName) {
    FreshnessRecord record(programFolder);
    return record.Find(fileName);
}

// A path that cannot be examined gives a version with exists left unset. Device and inode tell a
// replaced file from the old one even where size and time agree.
FileVersion VersionOf(const QString& path) {
    struct stat info {};
    FileVersion version;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return version;
    }
    version.exists = true;
    version.device = static_cast<std::uint64_t>(info.st_dev);
    version.inode = static_cast<std::uint64_t>(info.st_ino);
    version.size = static_cast<std::int64_t>(info.st_size);
    version.modifiedNs =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return version;
}

FreshnessCache::FreshnessCache(QString programFolder) : m_programFolder(std::move(programFolder)) {}

std::optional<ListingFreshness> FreshnessCache::Find(const QString& fileName) {
    // Taken before the record is read: if it is replaced in between, the kept version is the older
    // one and the next call reads again.
    const FileVersion record =
        VersionOf(ImagePath(m_programFolder, QString::fromLatin1(kListingFreshnessName)));
    if (!m_read || record != m_recordVersion) {
        FreshnessRecord reader(m_programFolder);
        reader.Load();
        m_entries = std::move(reader.m_entries);
        m_recordVersion = record;
        m_read = true;
    }
    const auto found = m_entries.constFind(fileName);
    if (found == m_entries.constEnd()) {
        return std::nullopt;
    }
    const FileVersion listing = VersionOf(ListingPath(m_programFolder, fileName));
    auto checked = m_checked.find(fileName);
    // The verdict holds for one listing version and one recorded digest, so a record read anew
    // needs no clearing of m_checked. A mismatch is remembered too, which spares reading the
    // listing again until either changes.
    if (checked == m_checked.end() || checked->listing != listing ||
        checked->digest != found->digest) {
        const std::optional<QByteArray> stored = ListingBytes(m_programFolder, fileName);
        checked =
            m_checked.insert(fileName, Checked{listing, found->digest,
                                               stored && ListingDigest(*stored) == found->digest});
    }
    if (!checked->matches) {
        return std::nullopt;
    }
    return *found;
}
