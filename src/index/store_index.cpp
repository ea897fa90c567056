/*
 * Keeps an SQLite index of the listing files and answers searches, programme streams and on-air
 * questions from it. Open chooses the file and checks its format; PlanSync compares the stamps of
 * files and rows, and SyncAll or Apply read what changed and write it through Impl::Write. A
 * search runs from ScopeFiles through Scan and a sort to MakeHit. Where the index cannot be
 * written, TakeInLoose holds the changed files in memory and names their outdated rows in behind;
 * the queries leave those rows out and take the held files instead. Damage met on the way sets a
 * flag that the next sync acts on.
 */
#include "index/store_index.h"

#include "core/clock.h"
#include "core/plain_files.h"
#include "core/posix/cores.h"
#include "core/program_context.h"
#include "core/system_error.h"
#include "guide/programme_reader.h"
#include "index/index_file_owner.h"
#include "index/listing_read.h"
#include "index/packed_listing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <future>
#include <limits>
#include <map>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <unordered_map>

namespace {

// How long a connection waits for another's lock before SQLite reports it busy.
constexpr int kBusyTimeoutMs = 5000;
// Both count UTF-16 units. An excerpt starts up to 20 before the first word found and runs for 80,
// a little longer where a surrogate pair would be cut.
constexpr qsizetype kExcerptBefore = 20;
constexpr qsizetype kExcerptLength = 80;

// The rows of the four blob tables hang on files.id with no foreign key, so whoever removes a file
// must delete from each table, as Write does. Open compares kIndexFormat and not the columns: a
// change of layout needs a new number there, or an older index would be taken as current.
constexpr const char* kSchema = R"sql(
CREATE TABLE files(
  -- Never reused, so a search that read a file's row can tell it from the file indexed anew.
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  region INTEGER NOT NULL,
  band INTEGER NOT NULL,
  day INTEGER NOT NULL,
  -- 1 when the file was read into programmes: it is searched by them, not by its hours.
  programmes INTEGER NOT NULL,
  -- Its channels in header order with their first starts (packed_listing.h).
  channels BLOB NOT NULL);
CREATE INDEX files_day ON files(region, band, day);
-- One row a file each, keyed by the file's id (packed_listing.h).
CREATE TABLE texts(file INTEGER PRIMARY KEY, texts BLOB NOT NULL);
CREATE TABLE blocks(file INTEGER PRIMARY KEY, blocks BLOB NOT NULL);
CREATE TABLE shown(file INTEGER PRIMARY KEY, shown BLOB NOT NULL);
CREATE TABLE signatures(file INTEGER PRIMARY KEY, bits BLOB NOT NULL);
-- html/'s modification time when a comparison of every listing with its row last found them all
-- taken in: while it stays, no listing was added, removed or renamed since.
CREATE TABLE listed(id INTEGER PRIMARY KEY, mtime INTEGER NOT NULL);
)sql";

// Owns one prepared statement. If preparing fails it holds null, and Step then gives SQLITE_ERROR,
// so callers can test the step alone. It cannot be copied, since two owners would finalize the
// same statement twice. Parameters count from 1, columns from 0.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            m_statement = nullptr;
        }
    }
    Statement(sqlite3* db, const QByteArray& sql) : Statement(db, sql.constData()) {}
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Valid() const { return m_statement != nullptr; }
    void Bind(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }
    // The bytes stay as they are until the statement is reset.
    void BindUtf8(int index, const QByteArray& utf8) {
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    }
    // Like BindUtf8, this hands SQLite the caller's own bytes: the array must live unchanged until
    // the statement is reset.
    void BindBlob(int index, const QByteArray& bytes) {
        sqlite3_bind_blob(m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
    }
    void Bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, because utf8 is gone when this returns.
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_statement == nullptr ? SQLITE_ERROR : sqlite3_step(m_statement); }
    // sqlite3_reset alone keeps the bound values. Clearing them too lets go of the pointers from
    // BindBlob and BindUtf8 before their bytes go away.
    void Reset() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    qint64 Integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    sqlite3_stmt* Raw() const { return m_statement; }
    const char* Bytes(int column) const {
        return reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    }
    // The pointer holds until the next Step or Reset, and is null for a NULL or empty blob.
    // BlobCopy is for bytes that must outlast the row.
    const char* Blob(int column) const {
        return static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    }
    QByteArray BlobCopy(int column) const {
        return QByteArray(Blob(column), qsizetype(Size(column)));
    }
    std::size_t Size(int column) const {
        return std::size_t(sqlite3_column_bytes(m_statement, column));
    }
    QString Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column));
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// The low byte of an extended code is the primary one: SQLITE_CORRUPT_VTAB is 267, and 267 & 0xFF
// is 11, SQLITE_CORRUPT. Locks and a full disk do not count as damage, so they do not lead to the
// index being made anew.
bool IsDamage(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// Where the words stand in text: start and length, in order.
QList<std::pair<qsizetype, qsizetype>> Highlights(const QString& text, const QStringList& words) {
    QList<std::pair<qsizetype, qsizetype>> found;
    for (const QString& word : words) {
        qsizetype at = FindFolded(text, word, 0);
        // The search goes on behind each match, so "aa" in "aaaa" is found at 0 and 2. An empty
        // word would move it on by nothing and the loop would not end. Spans of different words
        // may overlap; they stay in the list for the reader to sort out.
        while (at >= 0 && !word.isEmpty()) {
            found.append({at, word.size()});
            at = FindFolded(text, word, at + word.size());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Starts from the earliest match of any word: with a match at 50 in a long text the excerpt runs
// from 30 to 110. With no match, first stays -1 and the excerpt begins at 0. The words are then
// looked for again in the excerpt, so the marks count from its start and a word cut off at its end
// is not marked.
void MakeExcerpt(const QString& text, const QStringList& words, IndexHit& hit) {
    qsizetype first = -1;
    for (const QString& word : words) {
        const qsizetype at = FindFolded(text, word, 0);
        if (at >= 0 && (first < 0 || at < first)) {
            first = at;
        }
    }
    const qsizetype start = std::max<qsizetype>(0, first - kExcerptBefore);
    // Never cut a surrogate pair in two.
    qsizetype begin = start;
    if (begin > 0 && text[begin].isLowSurrogate()) {
        --begin;
    }
    qsizetype end = std::min(text.size(), begin + kExcerptLength);
    if (end < text.size() && text[end].isLowSurrogate()) {
        ++end;
    }
    hit.excerpt = text.mid(begin, end - begin);
    hit.marks = Highlights(hit.excerpt, words);
}

// A listing file as a search, the stream and the on-air list see it: its row, or the file read on
// the spot where the index could not take it in.
struct FileMeta {
    qint64 id = 0; // its row; 0 for one read on the spot
    QString name;
    RegionNumber region = 0;
    BandNumber band = 0;
    qint64 day = 0; // Julian day
    bool programmes = false;
    QByteArray channels;
    // Null for a file that has a row. Otherwise it points into a LooseListing of Impl::loose, so
    // copies of this struct must not be used after that list is cleared.
    const PackedListing* loose = nullptr;
};

// A file read and packed on the spot, beside an index that cannot be written.
struct LooseListing {
    FileMeta meta;
    // meta.loose points at this member. The listings are held through unique_ptr so that its
    // address stays the same while the vector grows.
    PackedListing packed;
};
using LooseListings = std::vector<std::unique_ptr<LooseListing>>;

// packed[i] belongs to reads[i]; an unreadable file leaves an empty entry in its place. Each
// thread writes only its own element, so no lock is needed.
std::vector<PackedListing> PackListings(const std::vector<ListingRead>& reads) {
    std::vector<PackedListing> packed(reads.size());
    posix::ForEachOnThreads(reads.size(), posix::UsableCores(), [&](std::size_t i) {
        if (reads[i].readable) {
            packed[i] = PackListing(reads[i]);
        }
    });
    return packed;
}

// The two vectors run in step, index for index; Write and TakeInLoose depend on it.
struct ReadSlice {
    std::vector<ListingRead> reads;
    std::vector<PackedListing> packed;
};

// Uses nothing but its arguments, neither the database nor Impl, which lets SyncAll run it on
// another thread while rows are being written.
ReadSlice ReadAndPack(const QString& html, const QStringList& names) {
    ReadSlice slice;
    slice.reads = ReadListings(html, names);
    slice.packed = PackListings(slice.reads);
    // What the blobs hold is all the writer needs beside the names and stamps.
    for (ListingRead& read : slice.reads) {
        read.blocks.clear();
        read.programmes.clear();
    }
    return slice;
}

// A folder's stamp: its modification time changes whenever a name in it comes, goes or is renamed.
std::optional<FileStamp> StampOfFolder(const QString& folder) {
    struct stat status {};
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    // The size is set to 0, since only the time is compared. A missing folder, or a path that is
    // no folder, gives nothing.
    return FileStamp{0, StampOf(status).mtime};
}

// The realtime clock, because the result is compared with files' modification times, which count
// from the same epoch.
qint64 WallClockNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The stamps of the files of a folder, taken on a few threads: a store of thousands of files is
// compared with the index at every fresh search.
std::vector<std::optional<FileStamp>> StampsIn(const QString& folder, const QStringList& names) {
    // One entry per name at the same index. It stays empty for a name that is gone, is a symbolic
    // link or is not a regular file.
    std::vector<std::optional<FileStamp>> stamps(std::size_t(names.size()));
    const int descriptor =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return stamps;
    }
    // 1600 names ask for three threads; 4000 would ask for seven and are held to four, or to the
    // number of cores if that is lower.
    constexpr qsizetype kNamesPerThread = 512;
    posix::ForEachOnThreads(
        std::size_t(names.size()),
        std::min({unsigned(names.size() / kNamesPerThread), posix::UsableCores(), 4u}),
        [&](std::size_t i) {
            struct stat status {};
            if (::fstatat(descriptor, QFile::encodeName(names[qsizetype(i)]).constData(), &status,
                          AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(status.st_mode)) {
                stamps[i] = StampOf(status);
            }
        });
    ::close(descriptor);
    return stamps;
}

// One number for each day, region and band, distinct as long as region stays below 64 and band
// below 16. Day 100, region 3, band 2 gives (6400 + 3) * 16 + 2 = 102450.
qint64 DayKey(BandNumber band, RegionNumber region, qint64 day) {
    return (day * 64 + region) * 16 + band;
}

// Open stops settled as read: the next day's first programme of the channel, else the day's end
// (what the writer wrote). The next day's channels come from its row, or its file read on the
// spot.
class Stops {
public:
    // Keeps references to both containers, which must outlive the object and stay unchanged while
    // its cached answers are used. The caches have no lock: each thread needs a Stops of its own.
    Stops(sqlite3* db, const LooseListings& loose, const QSet<QString>& behind)
        : m_db(db), m_loose(loose), m_behind(behind) {}

    // A block that is not open keeps its stored stop. An open one that starts at 03:30 with a
    // stored stop of 04:00, on a channel whose first start in the next day's file is 04:30, ends
    // at 04:30. When the channel or the next day's file is not found, the stored stop stands.
    qint64 Stop(const FileMeta& file, const PackedBlock& block) {
        if (!block.open) {
            return block.stop;
        }
        const std::vector<ChannelStart>& own = Channels(file);
        if (block.channel < 0 || std::size_t(block.channel) >= own.size()) {
            return block.stop;
        }
        // Matched by name, because a block's channel number is a place in its own file's list and
        // means nothing in the next day's.
        const QString& channel = own[std::size_t(block.channel)].name;
        for (const ChannelStart& next : NextDay(file)) {
            // The start must lie after this block's own, or the programme would end before it
            // began.
            if (next.name == channel && next.firstStart > block.start) {
                return next.firstStart;
            }
        }
        return block.stop;
    }

    // A file's own channels, read once.
    const std::vector<ChannelStart>& Channels(const FileMeta& file) {
        // A channel list that does not read is kept as an empty one, so it is tried only once. Use
        // the returned reference before asking for another file: adding to the hash may move what
        // it holds.
        auto found = m_own.find(file.name);
        if (found == m_own.end()) {
            found = m_own.insert(file.name,
                                 ReadChannels(file.channels).value_or(std::vector<ChannelStart>{}));
        }
        return *found;
    }

private:
    // Looks among the files read on the spot first, then in the rows, but not for a name in
    // behind, whose row is out of date. An empty answer is cached too, so a missing day costs one
    // lookup however many open stops ask for it.
    const std::vector<ChannelStart>& NextDay(const FileMeta& file) {
        const qint64 key = DayKey(file.band, file.region, file.day + 1);
        auto found = m_next.find(key);
        if (found != m_next.end()) {
            return *found;
        }
        std::vector<ChannelStart> channels;
        const QString name =
            ListingFileName(file.band, file.region, QDate::fromJulianDay(file.day + 1));
        const auto loose =
            std::find_if(m_loose.cbegin(), m_loose.cend(),
                         [&name](const auto& read) { return read->meta.name == name; });
        if (loose != m_loose.cend()) {
            channels = ReadChannels((*loose)->meta.channels).value_or(channels);
        } else if (!m_behind.contains(name)) {
            Statement row(m_db, "SELECT channels FROM files WHERE region = ?1 AND band = ?2 AND "
                                "day = ?3 AND programmes = 1");
            row.Bind(1, file.region);
            row.Bind(2, file.band);
            row.Bind(3, file.day + 1);
            if (row.Step() == SQLITE_ROW) {
                channels = ReadChannels(row.BlobCopy(0)).value_or(channels);
            }
        }
        return *m_next.insert(key, channels);
    }

    sqlite3* m_db;
    const LooseListings& m_loose;
    const QSet<QString>& m_behind;
    QHash<qint64, std::vector<ChannelStart>> m_next;
    QHash<QString, std::vector<ChannelStart>> m_own;
};

// A file's two blobs, from its rows or from the file read on the spot; false when they do not read.
struct FileBlobs {
    // The unpacked texts of the file: both views are made with it, and MakeHit takes an hour's
    // excerpt from it.
    std::string text;
    std::optional<BlocksView> blocks;
    std::optional<ShownView> shown;
};

// Fails when a row is missing, the texts do not unpack, either view cannot be made or the two
// differ in count. Equal counts are what lets callers use one block number for both views.
bool ReadBlobs(sqlite3* db, const FileMeta& file, FileBlobs& blobs) {
    const auto unpack = [&blobs](const char* texts, std::size_t textsSize, const char* blocks,
                                 std::size_t blocksSize, const QByteArray& shown) {
        if (UnpackTexts(texts, textsSize, blobs.text)) {
            blobs.blocks = BlocksView::Of(blocks, blocksSize, blobs.text);
            blobs.shown = ShownView::Of(shown, blobs.text);
        }
    };
    if (file.loose != nullptr) {
        const PackedListing& packed = *file.loose;
        unpack(packed.texts.constData(), std::size_t(packed.texts.size()),
               packed.blocks.constData(), std::size_t(packed.blocks.size()), packed.shown);
    } else {
        // The inner joins give a row only if all three blobs are there, so a file with one missing
        // counts as unreadable.
        Statement row(db, "SELECT t.texts, b.blocks, s.shown FROM texts t JOIN blocks b ON "
                          "b.file = t.file JOIN shown s ON s.file = t.file WHERE t.file = ?1");
        row.Bind(1, file.id);
        if (row.Step() != SQLITE_ROW) {
            return false;
        }
        unpack(row.Blob(0), row.Size(0), row.Blob(1), row.Size(1), row.BlobCopy(2));
    }
    return blobs.blocks && blobs.shown && blobs.shown->Count() == blobs.blocks->Count();
}

// A programme of a file read into programmes, its stop settled.
guide::Programme ProgrammeOf(const FileMeta& file, const PackedBlock& block,
                             const ShownBlock& shown, Stops& stops) {
    // The stored times are seconds since the epoch; the zone decides only the clock and date they
    // are shown with.
    const QTimeZone japan(9 * 3600);
    guide::Programme programme;
    programme.band = file.band;
    programme.region = file.region;
    programme.date = QDate::fromJulianDay(file.day);
    const std::vector<ChannelStart>& channels = stops.Channels(file);
    // A block with a channel number outside the list gives a programme with an empty channel name
    // rather than a read past the end.
    if (block.channel >= 0 && std::size_t(block.channel) < channels.size()) {
        programme.channel = channels[std::size_t(block.channel)].name;
    }
    programme.start = QDateTime::fromSecsSinceEpoch(block.start, japan);
    programme.stop = QDateTime::fromSecsSinceEpoch(stops.Stop(file, block), japan);
    programme.title = shown.title;
    programme.detail = shown.detail;
    // The marks are stored as one text with spaces between them, so a single mark cannot contain a
    // space.
    programme.marks = shown.marks.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    programme.text = shown.text;
    return programme;
}

// Each programme of the file in its order; take's false ends it (and gives false).
bool EachProgramme(sqlite3* db, const FileMeta& file, Stops& stops,
                   const std::function<bool(guide::Programme&&)>& take) {
    FileBlobs blobs;
    // A file that does not read is passed over and counts as walked to its end, so the caller goes
    // on with the next one.
    if (!ReadBlobs(db, file, blobs)) {
        return true;
    }
    for (std::size_t i = 0; i < blobs.blocks->Count(); ++i) {
        if (!take(ProgrammeOf(file, blobs.blocks->Block(i), blobs.shown->Block(i), stops))) {
            return false;
        }
    }
    return true;
}

// The argument at is the column where the file's columns begin; from there they must stand in the
// order of kMetaColumns.
void ReadMeta(const Statement& rows, int at, FileMeta& file) {
    file.id = rows.Integer(at);
    file.name = rows.Text(at + 1);
    file.region = RegionNumber(rows.Integer(at + 2));
    file.band = BandNumber(rows.Integer(at + 3));
    file.day = rows.Integer(at + 4);
    file.programmes = rows.Integer(at + 5) != 0;
    file.channels = rows.BlobCopy(at + 6);
}

// A query using these must call the files table f. They fill columns 0 to 6, so what ScopeFiles
// adds behind them is column 7. A column added here means changing ReadMeta and that number.
constexpr char kMetaColumns[] = "f.id, f.name, f.region, f.band, f.day, f.programmes, f.channels";

// The hit of a block of a file, with its excerpt and its words marked.
void MakeHit(const FileMeta& file, const FileBlobs& source, std::uint32_t index,
             const SearchQuery& query, Stops& stops, IndexHit& hit) {
    // The file's own data is filled in first, so a hit whose blobs do not read still names its
    // listing and date; it then has no hour, excerpt or programme set from the block.
    hit.file = file.name;
    hit.region = file.region;
    hit.band = file.band;
    hit.date = QDate::fromJulianDay(file.day);
    if (!source.blocks || index >= source.blocks->Count()) {
        return;
    }
    const PackedBlock block = source.blocks->Block(index);
    const ShownBlock shown = source.shown->Block(index);
    hit.hour = block.hour;
    if (file.programmes) {
        guide::Programme programme = ProgrammeOf(file, block, shown, stops);
        // Title and text get spans of their own, each counted from its own start, because the page
        // marks them separately. The excerpt joins the two and finds its marks anew.
        hit.titleHighlights = Highlights(programme.title, query.words);
        hit.textHighlights = Highlights(programme.text, query.words);
        MakeExcerpt(programme.text.isEmpty() ? programme.title
                                             : programme.title + QLatin1Char(' ') + programme.text,
                    query.words, hit);
        // Moved only now, since the lines above still read title and text from it.
        hit.programme = std::move(programme);
    } else {
        // The excerpt shows the text as stored, ASCII case and all: its folded text where
        // folding changed nothing.
        MakeExcerpt(shown.text.isEmpty() ? QString::fromUtf8(source.text.data() + block.begin,
                                                             qsizetype(block.end - block.begin))
                                         : shown.text,
                    query.words, hit);
    }
}

// A hit the scan found: the file (among those scanned) and its block, with the block's span.
struct Found {
    // A place in the vector of files that was scanned, not the row's id. The span is kept so that
    // Search can order the hits without reading blobs again.
    std::uint32_t file = 0;
    std::uint32_t block = 0;
    PackedBlock span; // its texts' offsets left out
};

// Threads of one scan; the machine is shared with the window and the harvest.
constexpr unsigned kMaxScanThreads = 4;
// Below this many candidate files one thread is quicker than opening more connections.
constexpr std::size_t kFilesPerThread = 48;

} // namespace

struct StoreIndex::Impl {
    // Null means not open; IsOpen tests just this.
    sqlite3* db = nullptr;
    // Set when a step or a scan meets damage, cleared by Open. PlanSync, Apply and the loop of
    // SyncAll open the index again when they see it, unless the index is read-only.
    bool damaged = false;
    bool readOnly = false; // opened so, the file or its folder not writable
    QByteArray openName;   // what a scan's own connections open
    int openFlags = 0;
    QString path; // chosen by Open
    QString problem;
    QString note;
    // Beside a read-only index: files whose rows are not the file as it is now (changed or gone),
    // and the new or changed ones read on the spot.
    QSet<QString> behind;
    LooseListings loose;
    // html/'s stamp when the last plan read its names, for SyncAll to record once all is in.
    std::optional<FileStamp> listedFolder;

    // Gives nothing as well when the table is missing, because the statement then fails to
    // prepare. PlanSync takes that as no match and reads the folder's names.
    std::optional<qint64> ListedFolderTime() {
        Statement row(db, "SELECT mtime FROM listed WHERE id = 1");
        if (row.Step() == SQLITE_ROW) {
            return row.Integer(0);
        }
        return std::nullopt;
    }
    // Records html/'s time once every listing is in, unless it changed too lately to be told
    // from a change in the same tick of the file system's clock.
    void RecordListedFolder(const QString& htmlFolder) {
        const std::optional<FileStamp> now = StampOfFolder(htmlFolder);
        constexpr qint64 kSettledNs = 2000000000LL;
        // All must hold: the last plan covered the whole folder, the folder has kept its time
        // since, and that time is at least two seconds past. A folder changed half a second ago is
        // not recorded, and the next plan simply reads its names again.
        if (!listedFolder || !now || now->mtime != listedFolder->mtime ||
            WallClockNs() - now->mtime < kSettledNs) {
            return;
        }
        Statement record(db, "INSERT OR REPLACE INTO listed(id, mtime) VALUES (1, ?1)");
        record.Bind(1, now->mtime);
        // An index made before this table: nothing recorded, every plan reads the folder.
        (void)record.Step();
    }

    ~Impl() { Close(); }
    void Close() {
        // sqlite3_close_v2 accepts null, so closing twice does no harm. The rows out of date and
        // the files held in memory belong to the connection and go with it; path, problem and note
        // stay for the caller to read.
        sqlite3_close_v2(db);
        db = nullptr;
        behind.clear();
        loose.clear();
    }
    // Running statements through here makes sure that damage is noted, even where the caller
    // ignores the code.
    int Exec(const char* sql) {
        const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        Note(code);
        return code;
    }
    void Note(int code) {
        if (IsDamage(code)) {
            damaged = true;
        }
    }
    bool Write(const std::vector<ListingRead>& reads, const std::vector<PackedListing>& packed,
               const QStringList& toRemove);
    // No index that can be used and none can be made: an empty one in memory, read-only to the
    // store, so that every listing is read on the spot.
    bool OpenEmptyInMemory();
    // The steps of StoreIndex::Open, each leaving problem (and note) set as it fails.
    bool ChoosePath(const QString& programFolder);
    bool OpenFile(bool asReadOnly);
    // The file's format after a look at every table; nullopt when that fails, locked set when
    // a lock made it fail.
    std::optional<qint64> Format(bool& locked);
    bool OpenUnwritable(const QString& programFolder, bool fileThere);
    bool MakeAfresh();
    // The files of the scope: rows not behind, then the files read on the spot.
    std::vector<FileMeta> ScopeFiles(const SearchScope& scope, const ScanWords* words,
                                     std::vector<char>* candidates);
    std::vector<Found> Scan(const std::vector<FileMeta>& files, const std::vector<char>& candidates,
                            const ScanWords& words);
    // Runs work(share, connection) for every share at once: the first on this thread and db, the
    // others on threads and read-only connections of their own.
    void OnThreads(unsigned threads, const std::function<void(unsigned, sqlite3*)>& work) {
        // Returns only when every thread has been joined, which is why work and what it captures
        // can be taken by reference. Work must keep the shares apart itself: two of them may run
        // at the same moment.
        std::vector<std::thread> workers;
        for (unsigned share = 1; share < threads; ++share) {
            workers.emplace_back([&, share] {
                sqlite3* connection = nullptr;
                // Connections are opened without SQLite's own mutex, so no two threads may use the
                // same one.
                if (sqlite3_open_v2(openName.constData(), &connection, openFlags, nullptr) ==
                    SQLITE_OK) {
                    sqlite3_busy_timeout(connection, kBusyTimeoutMs);
                    work(share, connection);
                }
                // Closed on the failing path too: SQLite usually hands out a handle even when
                // opening fails.
                sqlite3_close_v2(connection);
            });
        }
        work(0, db);
        for (std::thread& worker : workers) {
            worker.join();
        }
    }
};

// The files are read before the transaction, so the write lock is held only for the rows.
bool StoreIndex::Impl::Write(const std::vector<ListingRead>& reads,
                             const std::vector<PackedListing>& packed,
                             const QStringList& toRemove) {
    // Takes the whole slice in or, through the rollback, none of it. An unreadable file is treated
    // as gone and loses its rows, so an outdated text does not stay searchable. packed must be as
    // long as reads.
    QStringList gone = toRemove;
    for (const ListingRead& read : reads) {
        if (!read.readable) {
            gone.append(read.name);
        }
    }
    // IMMEDIATE asks for the write lock at once. If another writer still has it after the wait,
    // the call ends here with nothing begun.
    if (Exec("BEGIN IMMEDIATE") != SQLITE_OK) {
        return false;
    }
    bool ok = true;
    {
        // These statements live in a block of their own, so they are finalized before the COMMIT
        // or ROLLBACK that follows it.
        Statement findFile(db, "SELECT id FROM files WHERE name = ?1");
        Statement dropTexts(db, "DELETE FROM texts WHERE file = ?1");
        Statement dropBlocks(db, "DELETE FROM blocks WHERE file = ?1");
        Statement dropShown(db, "DELETE FROM shown WHERE file = ?1");
        Statement dropSignature(db, "DELETE FROM signatures WHERE file = ?1");
        Statement dropFile(db, "DELETE FROM files WHERE id = ?1");
        Statement addFile(db, "INSERT INTO files(name, size, mtime, region, band, day, "
                              "programmes, channels) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        Statement addTexts(db, "INSERT INTO texts(file, texts) VALUES (?1, ?2)");
        Statement addBlocks(db, "INSERT INTO blocks(file, blocks) VALUES (?1, ?2)");
        Statement addShown(db, "INSERT INTO shown(file, shown) VALUES (?1, ?2)");
        Statement addSignature(db, "INSERT INTO signatures(file, bits) VALUES (?1, ?2)");
        // Any code but the wanted one clears ok, which later leads to the rollback, and is passed
        // to Note in case it means damage.
        const auto check = [&](int code, int wanted) {
            Note(code);
            if (code != wanted) {
                ok = false;
            }
        };
        const auto run = [&](Statement& statement) {
            check(statement.Step(), SQLITE_DONE);
            statement.Reset();
        };
        // Deletes a file's rows from all five tables by its id. A name without a row is no error:
        // SQLITE_DONE is then the expected answer. The id is read before the reset, which ends the
        // row.
        const auto drop = [&](const QString& name) {
            findFile.Bind(1, name);
            const int step = findFile.Step();
            const qint64 id = step == SQLITE_ROW ? findFile.Integer(0) : -1;
            if (step != SQLITE_ROW) {
                check(step, SQLITE_DONE);
            }
            findFile.Reset();
            if (id < 0) {
                return;
            }
            for (Statement* statement :
                 {&dropTexts, &dropBlocks, &dropShown, &dropSignature, &dropFile}) {
                statement->Bind(1, id);
                run(*statement);
            }
        };
        for (const QString& name : gone) {
            drop(name);
        }
        for (std::size_t i = 0; i < reads.size() && ok; ++i) {
            const ListingRead& read = reads[i];
            if (!read.readable) {
                continue;
            }
            // The old rows go first because the name is UNIQUE. The file then gets a new id, even
            // if only its time changed.
            drop(read.name);
            addFile.Bind(1, read.name);
            addFile.Bind(2, read.stamp.size);
            addFile.Bind(3, read.stamp.mtime);
            addFile.Bind(4, read.parts.region);
            addFile.Bind(5, read.parts.band);
            addFile.Bind(6, read.parts.date.toJulianDay());
            addFile.Bind(7, read.programmesRead ? 1 : 0);
            addFile.BindBlob(8, packed[i].channels);
            run(addFile);
            // Must follow the insertion of the file directly. Had that failed, this would be an
            // older id, but ok is false by then and the rollback takes back whatever the loop
            // below adds.
            const qint64 fileId = sqlite3_last_insert_rowid(db);
            for (const auto& [statement, blob] :
                 {std::pair{&addTexts, &packed[i].texts}, std::pair{&addBlocks, &packed[i].blocks},
                  std::pair{&addShown, &packed[i].shown},
                  std::pair{&addSignature, &packed[i].signature}}) {
                statement->Bind(1, fileId);
                statement->BindBlob(2, *blob);
                run(*statement);
            }
        }
    }
    if (!ok) {
        Exec("ROLLBACK");
        return false;
    }
    return Exec("COMMIT") == SQLITE_OK;
}

std::vector<FileMeta> StoreIndex::Impl::ScopeFiles(const SearchScope& scope, const ScanWords* words,
                                                   std::vector<char>* candidates) {
    // The entry at i in candidates belongs to the file at i, so both must be added together. Files
    // that cannot hold the words stay in the list with a 0, since Search counts over the whole
    // scope. words may be null only when candidates is.
    std::vector<FileMeta> files;
    // The LEFT JOIN keeps a file in the list even if it has no signature row.
    const QByteArray sql = QByteArray("SELECT ") + kMetaColumns +
                           ", s.bits FROM files f LEFT JOIN signatures s ON s.file = f.id" +
                           (scope.region == 0 ? "" : " WHERE f.region = ?1");
    Statement rows(db, sql);
    if (scope.region != 0) {
        rows.Bind(1, scope.region);
    }
    int step = SQLITE_ERROR;
    while ((step = rows.Step()) == SQLITE_ROW) {
        FileMeta file;
        // The name is read alone first, so a file out of scope is dropped before its channel blob
        // is copied.
        file.name = rows.Text(1);
        if ((scope.files && !scope.files->contains(file.name)) || behind.contains(file.name)) {
            continue;
        }
        ReadMeta(rows, 0, file);
        if (candidates != nullptr) {
            candidates->push_back(MayHold(rows.Blob(7), rows.Size(7), *words) ? 1 : 0);
        }
        files.push_back(std::move(file));
    }
    Note(step);
    // No file comes twice: TakeInLoose puts the name of each file it holds into behind, which kept
    // its row out above.
    for (const std::unique_ptr<LooseListing>& read : loose) {
        if ((scope.region == 0 || read->meta.region == scope.region) &&
            (!scope.files || scope.files->contains(read->meta.name))) {
            files.push_back(read->meta);
            if (candidates != nullptr) {
                candidates->push_back(MayHold(read->packed.signature.constData(),
                                              std::size_t(read->packed.signature.size()), *words)
                                          ? 1
                                          : 0);
            }
        }
    }
    return files;
}

std::vector<Found> StoreIndex::Impl::Scan(const std::vector<FileMeta>& files,
                                          const std::vector<char>& candidates,
                                          const ScanWords& words) {
    // Works in two steps for each candidate: unpack and scan the texts, and only where something
    // was found fetch the block table to turn places into blocks. A file that the signature let
    // through without a real match costs one read, not two.
    std::vector<std::uint32_t> scanned;
    for (std::uint32_t i = 0; i < files.size(); ++i) {
        if (candidates[i] != 0) {
            scanned.push_back(i);
        }
    }
    // Under 96 candidates one thread does it all; 100 ask for two, and 1000 ask for 20 and are
    // held to four or the number of cores.
    const unsigned threads = unsigned(
        std::clamp<std::size_t>(scanned.size() / kFilesPerThread, 1,
                                std::min<unsigned>(posix::UsableCores(), kMaxScanThreads)));
    // Each thread adds only to the list of its own share. The damage flag is atomic because all of
    // them may set it; the plain member is written after they have joined.
    std::vector<std::vector<Found>> shares(threads);
    std::atomic<bool> damage{false};
    const auto scanShare = [&](unsigned share, sqlite3* connection) {
        Statement texts(connection, "SELECT texts FROM texts WHERE file = ?1");
        Statement spans(connection, "SELECT blocks FROM blocks WHERE file = ?1");
        std::vector<std::uint32_t> blocks;
        std::string text;
        const auto noteDamage = [&damage](int step) {
            if (IsDamage(step)) {
                damage = true;
            }
        };
        // Multiplying before dividing leaves no gap and no overlap: 145 files in three shares are
        // cut at 0, 48, 96 and 145.
        const std::size_t from = scanned.size() * share / threads;
        const std::size_t to = scanned.size() * (share + 1) / threads;
        for (std::size_t i = from; i < to; ++i) {
            const FileMeta& file = files[scanned[i]];
            bool unpacked = false;
            if (file.loose != nullptr) {
                unpacked = UnpackTexts(file.loose->texts.constData(),
                                       std::size_t(file.loose->texts.size()), text);
            } else {
                texts.Bind(1, file.id);
                const int step = texts.Step();
                // Unpacked before the reset, which would make the row's bytes invalid.
                unpacked = step == SQLITE_ROW && UnpackTexts(texts.Blob(0), texts.Size(0), text);
                noteDamage(step);
                texts.Reset();
            }
            if (!unpacked) {
                continue;
            }
            blocks.clear();
            ScanTexts(text, words, blocks);
            if (blocks.empty()) {
                continue;
            }
            std::optional<BlocksView> view;
            if (file.loose != nullptr) {
                view = BlocksView::Of(file.loose->blocks.constData(),
                                      std::size_t(file.loose->blocks.size()), text);
            } else {
                spans.Bind(1, file.id);
                const int step = spans.Step();
                if (step == SQLITE_ROW) {
                    view = BlocksView::Of(spans.Blob(0), spans.Size(0), text);
                }
                noteDamage(step);
                spans.Reset();
            }
            for (const std::uint32_t begin : blocks) {
                // ScanTexts reports places in the text, and IndexAt finds the block for each.
                // Without a readable block table, or with a place that belongs to no block, there
                // is no hit.
                const std::size_t block = view ? view->IndexAt(begin) : 0;
                if (view && block < view->Count()) {
                    shares[share].push_back({scanned[i], std::uint32_t(block), view->Block(block)});
                }
            }
        }
    };
    OnThreads(threads, scanShare);
    if (damage) {
        damaged = true;
    }
    // Joined in the order of the shares, so the result follows the order of files, whichever
    // thread ended first.
    std::vector<Found> found;
    for (std::vector<Found>& share : shares) {
        found.insert(found.end(), share.begin(), share.end());
    }
    return found;
}

namespace {

// SQLite counts every allocation under one lock unless told not to; a scan's threads would wait
// on it. Only before SQLite starts; later it stays as it is.
const bool kNoMemoryCounts = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
}();

} // namespace

// Opens nothing yet: until Open succeeds, a search gives an empty result and a sync does nothing.
StoreIndex::StoreIndex(QString programFolder)
    : m_impl(std::make_unique<Impl>()), m_programFolder(std::move(programFolder)) {
    (void)kNoMemoryCounts;
}

// Defaulted here because the unique_ptr needs the complete Impl to destroy it.
StoreIndex::~StoreIndex() = default;

// Before Open has chosen a path this gives the usual name, so callers have something to show.
QString StoreIndex::Path() const {
    return m_impl->path.isEmpty() ? JoinPath(m_programFolder, QString::fromLatin1(kIndexFileName))
                                  : m_impl->path;
}

QString StoreIndex::Problem() const {
    return m_impl->problem;
}

QString StoreIndex::Note() const {
    return m_impl->note;
}

bool StoreIndex::IsReadOnly() const {
    return m_impl->readOnly;
}

namespace {

// Call it before the connection is closed: the system's error number is read from db. That number
// is preferred to SQLite's own text for codes without a sentence here; db may be null.
QString IndexProblemText(sqlite3* db, int code) {
    switch (code & 0xFF) {
    case SQLITE_FULL:
        return QStringLiteral("ディスクがいっぱいです");
    case SQLITE_READONLY:
        return QStringLiteral("書き込めません(読み取り専用です)");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("索引のファイルが壊れています");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("索引のファイルが使用中です");
    default:
        break;
    }
    const int error = db != nullptr ? sqlite3_system_errno(db) : 0;
    return error != 0 ? SystemErrorText(error) : QString::fromUtf8(sqlite3_errstr(code));
}

// A missing file counts as ours, since creating it there overwrites nobody's data.
bool IsOurs(IndexFileOwner owner) {
    return owner == IndexFileOwner::Absent || owner == IndexFileOwner::Ours;
}

// access also says no for a file system mounted read-only, not just for missing permission bits.
bool Writable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

} // namespace

bool StoreIndex::Impl::OpenEmptyInMemory() {
    Close();
    // Set although memory could be written: it makes SyncAll go to TakeInLoose and Apply refuse.
    // There are no rows, so every listing in the folder counts as new and is read on the spot.
    readOnly = true;
    // Further connections under this name each get an empty database of their own. That is enough
    // for a scan's threads, since all files then come from Impl::loose.
    openName = ":memory:";
    openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(openName.constData(), &db, openFlags, nullptr) != SQLITE_OK ||
        Exec(kSchema) != SQLITE_OK) {
        problem = IndexProblemText(db, sqlite3_errcode(db));
        Close();
        return false;
    }
    problem.clear();
    return true;
}

bool StoreIndex::IsOpen() const {
    return m_impl->db != nullptr;
}

bool StoreIndex::Impl::ChoosePath(const QString& programFolder) {
    // Another program's file under the name is never replaced: ours then has a name of its own.
    const QString named = JoinPath(programFolder, QString::fromLatin1(kIndexFileName));
    path = named;
    if (IsOurs(OwnerOfIndexFile(named))) {
        return true;
    }
    // The second name is tried only if the first belongs to someone else, and the note then tells
    // the user where the index is. Both taken is a failure with nothing touched.
    path = JoinPath(programFolder, QString::fromLatin1(kOwnIndexFileName));
    note = named +
           QStringLiteral(" はこのプログラムの索引ではないので、そのままにします。"
                          "索引は ") +
           path + QStringLiteral(" に置きます");
    if (!IsOurs(OwnerOfIndexFile(path))) {
        problem = QStringLiteral("どちらの名前にもこのプログラムのものでないファイルがあります");
        return false;
    }
    return true;
}

bool StoreIndex::Impl::OpenFile(bool asReadOnly) {
    // Also drops the files held from an earlier sync. Success here says little about the file:
    // SQLite reads it at the first statement, so a damaged one shows up in Format.
    Close();
    readOnly = asReadOnly;
    // Read-only, the file is taken as it stands: no lock and no journal of its own can be
    // made beside it.
    openName = asReadOnly ? QUrl::fromLocalFile(path).toEncoded() + "?immutable=1"
                          : QFile::encodeName(path);
    // When writing, NOFOLLOW refuses a symbolic link under the index's name. For reading, the path
    // is a URI, and its encoding keeps a ? or # in a folder name from being taken as part of the
    // address.
    openFlags = asReadOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX
                           : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW |
                                 SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(openName.constData(), &db, openFlags, nullptr);
    if (code != SQLITE_OK) {
        problem = IndexProblemText(db, code);
        Close();
        return false;
    }
    // Scans open connections of their own: read-only ones, whatever this one is.
    openFlags = (openFlags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return true;
}

// Gives whatever version the file has; only the current one has its tables looked at. The caller
// decides about other values.
std::optional<qint64> StoreIndex::Impl::Format(bool& locked) {
    Statement version(db, "PRAGMA user_version");
    const int step = version.Step();
    if (step != SQLITE_ROW) {
        // Both codes are asked because a statement that failed to prepare steps to a plain
        // SQLITE_ERROR; the lock that caused it shows only in the connection's own code.
        locked = IsLocked(step) || IsLocked(sqlite3_errcode(db));
        problem = IndexProblemText(db, step);
        return std::nullopt;
    }
    const qint64 value = version.Integer(0);
    // A look at every table's first page: a file cut short or overwritten fails here.
    if (value == kIndexFormat) {
        // The table listed is left out on purpose of this check's result: an index without it
        // still opens, and only the shortcut in PlanSync is lost.
        for (const char* sql : {"SELECT count(*) FROM files", "SELECT max(file) FROM texts",
                                "SELECT max(file) FROM blocks", "SELECT max(file) FROM shown",
                                "SELECT max(file) FROM signatures"}) {
            Statement look(db, sql);
            // An aggregate gives one row even for an empty table, so anything else is a failure.
            if (const int code = look.Step(); code != SQLITE_ROW) {
                locked = IsLocked(code) || IsLocked(sqlite3_errcode(db));
                problem = IndexProblemText(db, code);
                return std::nullopt;
            }
        }
    }
    return value;
}

// Tries the index as it stands, then an empty one in memory, and gives up only when the program
// folder itself is not there. An index of another format cannot be made anew here, so it takes the
// second way as well.
bool StoreIndex::Impl::OpenUnwritable(const QString& programFolder, bool fileThere) {
    bool locked = false;
    if (fileThere && OpenFile(true) && Format(locked) == kIndexFormat) {
        return true;
    }
    if (!QFileInfo(programFolder).isDir()) {
        Close();
        if (problem.isEmpty()) {
            problem = SystemErrorText(ENOENT);
        }
        return false;
    }
    return OpenEmptyInMemory();
}

bool StoreIndex::Impl::MakeAfresh() {
    Close();
    problem.clear();
    // The side files go with the main one: a write-ahead log left from the old index must not be
    // found beside the new one.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile::remove(path + QString::fromLatin1(suffix));
    }
    if (!OpenFile(false)) {
        return false;
    }
    // Large pages: a listing's texts fit in one, read at once.
    Exec("PRAGMA page_size=65536");
    // Has to come after the page size, which cannot be changed once the file is in WAL mode, and
    // before the transaction, inside which the mode cannot be switched.
    Exec("PRAGMA journal_mode=WAL");
    // In WAL mode this can lose the last commits at a power cut but does not damage the file; lost
    // rows are read again from the listings at the next sync.
    Exec("PRAGMA synchronous=NORMAL");
    // Tables and version are set in one transaction, so no one finds a file with tables and
    // version 0, or the other way round.
    Exec("BEGIN IMMEDIATE");
    const QByteArray setVersion = "PRAGMA user_version=" + QByteArray::number(kIndexFormat);
    int code = Exec(kSchema);
    if (code == SQLITE_OK) {
        code = Exec(setVersion.constData());
    }
    if (code == SQLITE_OK) {
        code = Exec("COMMIT");
    }
    if (code != SQLITE_OK) {
        // Put into words before the rollback and the closing, which would replace the connection's
        // error.
        problem = IndexProblemText(db, code);
        Exec("ROLLBACK");
        Close();
        return false;
    }
    return true;
}

// Starts from a clean state, then takes one of three ways: an unwritable place goes to
// OpenUnwritable, a file of the current format is used, and anything else but a locked one is made
// anew. Calling it again is how damage is dealt with.
bool StoreIndex::Open() {
    m_impl->Close();
    m_impl->damaged = false;
    m_impl->readOnly = false;
    m_impl->problem.clear();
    m_impl->note.clear();
    if (!m_impl->ChoosePath(m_programFolder)) {
        return false;
    }
    const bool fileThere = QFileInfo::exists(Path());
    // A read-only medium, folder or file: the index is searched as it is, never made anew.
    const bool writable = Writable(m_programFolder) && (!fileThere || Writable(Path()));
    if (!writable) {
        return m_impl->OpenUnwritable(m_programFolder, fileThere);
    }
    if (!m_impl->OpenFile(false)) {
        return false;
    }
    bool locked = false;
    const std::optional<qint64> found = m_impl->Format(locked);
    if (found == kIndexFormat) {
        m_impl->Exec("PRAGMA journal_mode=WAL");
        // The journal mode is stored in the file, but this setting belongs to the connection and
        // must be given at each opening.
        m_impl->Exec("PRAGMA synchronous=NORMAL");
        return true;
    }
    if (!found && locked) {
        // Its writer still holds it after the wait: left as it is, not made anew under it.
        m_impl->problem = IndexProblemText(m_impl->db, SQLITE_BUSY);
        m_impl->Close();
        return false;
    }
    // Missing (an empty new file reads version 0), damaged or of another format: afresh.
    return m_impl->MakeAfresh();
}

// Starts with all rows of the region in indexed and strikes out each file that is still there;
// what remains has lost its file and goes to toRemove. New files and those with another stamp go
// to toIndex. It writes no listing rows itself.
SyncPlan StoreIndex::PlanSync(RegionNumber region) {
    SyncPlan plan;
    if (m_impl->damaged && !m_impl->readOnly) {
        Open();
    }
    if (!IsOpen()) {
        return plan;
    }
    QHash<QString, FileStamp> indexed;
    {
        Statement rows(m_impl->db, region == 0
                                       ? "SELECT name, size, mtime FROM files"
                                       : "SELECT name, size, mtime FROM files WHERE region = ?1");
        if (region != 0) {
            rows.Bind(1, region);
        }
        int step = SQLITE_ERROR;
        while ((step = rows.Step()) == SQLITE_ROW) {
            indexed.insert(rows.Text(0), FileStamp{rows.Integer(1), rows.Integer(2)});
        }
        m_impl->Note(step);
    }
    // html/ as it is before its names are read: a change meanwhile shows next time.
    const std::optional<FileStamp> folder = StampOfFolder(HtmlFolder(m_programFolder));
    // Forgets the stamp of an earlier plan, so that SyncAll cannot record it on the strength of
    // this one.
    m_impl->listedFolder.reset();
    QStringList names;
    if (folder && m_impl->ListedFolderTime() == folder->mtime) {
        // No name came or went since every listing was last taken in: only their stamps can
        // tell a change.
        names = indexed.keys();
        // A hash gives its keys in no fixed order; sorting makes the slices of SyncAll the same
        // from run to run.
        names.sort();
    } else {
        for (const QString& name : PlainFilesIn(HtmlFolder(m_programFolder))) {
            const std::optional<ListingNameParts> parts = ParseListingName(name);
            if (parts && (region == 0 || parts->region == region)) {
                names.append(name);
            }
        }
        // Only a comparison of every region can stand for the whole folder.
        if (region == 0) {
            m_impl->listedFolder = folder;
        }
    }
    const std::vector<std::optional<FileStamp>> stamps =
        StampsIn(HtmlFolder(m_programFolder), names);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        const std::optional<FileStamp>& stamp = stamps[std::size_t(i)];
        // A name without a stamp is not struck out of indexed: if it has a row, that row ends up
        // in toRemove.
        if (!stamp) {
            continue;
        }
        const auto found = indexed.constFind(name);
        // Only size and modification time are compared; the content is not read to decide.
        if (found == indexed.cend() || !(*found == *stamp)) {
            plan.toIndex.append(name);
        }
        if (found != indexed.cend()) {
            indexed.erase(found);
        }
    }
    plan.toRemove = indexed.keys();
    plan.toRemove.sort();
    return plan;
}

// For a few known files, in one slice and one transaction. False for a read-only index, whose
// changed files only SyncAll can take in.
bool StoreIndex::Apply(const QStringList& toIndex, const QStringList& toRemove) {
    if (m_impl->damaged && !m_impl->readOnly) {
        Open();
    }
    if (!IsOpen() || m_impl->readOnly) {
        return false;
    }
    const ReadSlice slice = ReadAndPack(HtmlFolder(m_programFolder), toIndex);
    return m_impl->Write(slice.reads, slice.packed, toRemove);
}

// False means that opening or writing failed; a sync ended early by step still gives true. step
// hears 0 first, then the number done after each slice: for 250 files in slices of 100 that is 0,
// 100, 200, 250. sliceSize must be above 0 or the loop would not move on. A read-only index does
// not call step.
bool StoreIndex::SyncAll(const std::function<bool(qsizetype, qsizetype)>& step, qsizetype sliceSize,
                         RegionNumber region) {
    const SyncPlan plan = PlanSync(region);
    if (!IsOpen()) {
        return false;
    }
    if (m_impl->readOnly) {
        return TakeInLoose(plan);
    }
    const qsizetype total = plan.toIndex.size();
    const QString html = HtmlFolder(m_programFolder);
    const auto readSlice = [&](qsizetype from) {
        // The folder and the names are copied into the call, so the reading thread shares nothing
        // with this one. The explicit policy makes it start at once instead of waiting for get.
        return std::async(std::launch::async, ReadAndPack, html, plan.toIndex.mid(from, sliceSize));
    };
    // Rows of lost files go first, in a transaction of their own, and stay gone even if a later
    // slice fails.
    if (!plan.toRemove.isEmpty() && !m_impl->Write({}, {}, plan.toRemove)) {
        return false;
    }
    if (step && !step(0, total)) {
        return true;
    }
    bool ok = true;
    // Every listing of the plan taken in, none left unreadable, the index not made anew meanwhile.
    bool completed = true;
    // The next slice is read while this one is written.
    std::future<ReadSlice> next;
    if (total > 0) {
        next = readSlice(0);
    }
    for (qsizetype done = 0; done < total; done += sliceSize) {
        const ReadSlice slice = next.get();
        // Started before this slice is written. After the last one nothing is started, and get has
        // left next invalid.
        if (done + sliceSize < total) {
            next = readSlice(done + sliceSize);
        }
        // Opening again may have made an empty index that lacks the earlier slices. The rest is
        // still written, but the sync no longer counts as complete, and the next plan finds what
        // is missing.
        if (m_impl->damaged) {
            Open();
            completed = false;
        }
        ok = IsOpen() && m_impl->Write(slice.reads, slice.packed, {});
        completed = completed && std::all_of(slice.reads.cbegin(), slice.reads.cend(),
                                             [](const ListingRead& read) { return read.readable; });
        if (!ok || (step && !step(std::min(total, done + sliceSize), total))) {
            // A stop asked for after the last slice still counts as complete, since nothing was
            // left to do.
            completed = completed && ok && done + sliceSize >= total;
            break;
        }
    }
    // After an early end one slice may still be on its way; it is waited for and dropped.
    if (next.valid()) {
        next.wait();
    }
    if (ok && completed) {
        m_impl->RecordListedFolder(html);
    }
    return ok;
}

// Replaces what an earlier call held instead of adding to it, so afterwards the held files cover
// just the region of this plan. All of them are read in one go and stay in memory until the next
// call or until the index is closed.
bool StoreIndex::TakeInLoose(const SyncPlan& plan) {
    Impl& impl = *m_impl;
    impl.loose.clear();
    impl.behind = QSet<QString>(plan.toRemove.cbegin(), plan.toRemove.cend());
    const ReadSlice slice = ReadAndPack(HtmlFolder(m_programFolder), plan.toIndex);
    for (std::size_t i = 0; i < slice.reads.size(); ++i) {
        const ListingRead& read = slice.reads[i];
        // Its rows, if any, are of the file as it was.
        impl.behind.insert(read.name);
        // Named in behind but not held, such a file appears in no search: its row is outdated and
        // it has nothing newer.
        if (!read.readable) {
            continue;
        }
        auto loose = std::make_unique<LooseListing>();
        loose->packed = slice.packed[i];
        loose->meta.name = read.name;
        loose->meta.region = read.parts.region;
        loose->meta.band = read.parts.band;
        loose->meta.day = read.parts.date.toJulianDay();
        loose->meta.programmes = read.programmesRead;
        loose->meta.channels = loose->packed.channels;
        // Set once packed has its final place on the heap; moving the unique_ptr into the list
        // does not move the listing.
        loose->meta.loose = &loose->packed;
        impl.loose.push_back(std::move(loose));
    }
    return true;
}

// Finds every hit but builds only those shown: the scan yields light entries, these are ordered,
// and only the first limit of them get their texts read and marked. total therefore counts all
// hits, whatever the limit.
SearchResult StoreIndex::Search(const SearchQuery& query, const SearchScope& scope,
                                qsizetype limit) {
    QElapsedTimer timer;
    timer.start();
    SearchResult result;
    if (query.IsEmpty() || !IsOpen()) {
        return result;
    }
    const ScanWords words = PrepareScanWords(query.words, query.excluded);
    std::vector<char> candidates;
    const std::vector<FileMeta> files = m_impl->ScopeFiles(scope, &words, &candidates);
    // Counts over the whole scope, so the notes on the page tell of files that gave no hit as
    // well.
    for (const FileMeta& file : files) {
        if (!file.programmes) {
            ++result.unreadListings;
        }
        if (file.loose != nullptr) {
            ++result.readOnTheSpot;
        }
    }
    std::vector<Found> found = m_impl->Scan(files, candidates, words);
    result.total = qsizetype(found.size());
    Stops stops(m_impl->db, m_impl->loose, m_impl->behind);
    // Settled only where the order asks for it; the hits shown settle their own.
    const bool byNow = scope.now.isValid();
    const qint64 now = byNow ? scope.now.toSecsSinceEpoch() : 0;
    // By start (what is on air or to come first, soonest first, when the scope says when now
    // is; then the past, the latest first), region, band and file, only as far as the hits shown.
    std::vector<std::uint32_t> rank(files.size());
    {
        // Turns names into numbers once, so that the sort of many hits compares integers and not
        // strings. Files b, a, c in that order get the ranks 1, 0 and 2.
        std::vector<std::uint32_t> byName(files.size());
        for (std::uint32_t i = 0; i < byName.size(); ++i) {
            byName[i] = i;
        }
        std::sort(byName.begin(), byName.end(), [&files](std::uint32_t a, std::uint32_t b) {
            return files[a].name < files[b].name;
        });
        for (std::uint32_t i = 0; i < byName.size(); ++i) {
            rank[byName[i]] = i;
        }
    }
    struct Keyed {
        // Compared from left to right: past or not, start, region, band, file, block. With now at
        // 1000, spans 900-1100, 1200-1300, 100-200 and 500-600 get (0,900), (0,1200), (1,-100) and
        // (1,-500), and are shown as 900, 1200, 500, 100: the negated start turns the past round.
        std::tuple<int, qint64, int, int, std::uint32_t, std::uint32_t> key;
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Found& hit = found[i];
        const FileMeta& file = files[hit.file];
        // The next day's listing moves an open stop no earlier: only one past asks for it.
        const bool past = byNow && hit.span.stop <= now && stops.Stop(file, hit.span) <= now;
        const qint64 start = hit.span.start;
        keyed.push_back({{past ? 1 : 0, past ? -start : start, file.region, file.band,
                          rank[hit.file], hit.block},
                         i});
    }
    // A negative limit shows nothing; the total stays as found.
    const auto shown =
        std::min<std::size_t>(keyed.size(), std::size_t(std::max<qsizetype>(0, limit)));
    const auto before = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
    // Puts only the shown ones in order at the front; the rest stay unsorted, which saves time
    // when few of many are shown.
    std::partial_sort(keyed.begin(), keyed.begin() + std::ptrdiff_t(shown), keyed.end(), before);
    // Each file's blobs read once, the hits of one file after another, and let go.
    std::vector<std::size_t> byFile(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        byFile[i] = i;
    }
    // Groups the shown hits by file for reading. The entries are places in keyed, and each hit is
    // later written to that place, so the order on the page is not touched.
    std::stable_sort(byFile.begin(), byFile.end(), [&](std::size_t a, std::size_t b) {
        return found[keyed[a].index].file < found[keyed[b].index].file;
    });
    // Given its full size before the threads start, so that each fills elements of its own and
    // none makes the list grow.
    result.hits.resize(qsizetype(shown));
    // Shares of whole files, on as many threads as there are files to read for every few hits.
    std::vector<std::size_t> shareStarts{0};
    // 500 hits ask for five threads and are held to four or the number of cores; under 192 one
    // does it.
    constexpr std::size_t kHitsPerThread = 96;
    const std::size_t shares = std::clamp<std::size_t>(
        shown / kHitsPerThread, 1, std::min<unsigned>(posix::UsableCores(), kMaxScanThreads));
    for (std::size_t share = 1; share < shares; ++share) {
        // Moves a cut forward to the next change of file, so no file's blobs are read by two
        // threads. With 200 hits in two shares the cut is at 100; if hits 90 to 119 are of one
        // file it moves to 120. Starting from the previous cut keeps the cuts from running
        // backwards, and a share may be left empty.
        std::size_t at = std::max(shareStarts.back(), shown * share / shares);
        while (at > 0 && at < shown &&
               found[keyed[byFile[at]].index].file == found[keyed[byFile[at - 1]].index].file) {
            ++at;
        }
        shareStarts.push_back(at);
    }
    shareStarts.push_back(shown);
    m_impl->OnThreads(unsigned(shares), [&](unsigned share, sqlite3* connection) {
        // A cache and a connection of its own for each thread; the one used for ordering above
        // belongs to the main thread.
        Stops own(connection, m_impl->loose, m_impl->behind);
        FileBlobs source;
        // Stands for no file yet, so the first hit loads its blobs.
        std::uint32_t sourceFile = std::numeric_limits<std::uint32_t>::max();
        for (std::size_t k = shareStarts[share]; k < shareStarts[share + 1]; ++k) {
            const std::size_t i = byFile[k];
            const Found& at = found[keyed[i].index];
            const FileMeta& file = files[at.file];
            if (at.file != sourceFile) {
                source = {};
                if (!ReadBlobs(connection, file, source)) {
                    // ReadBlobs may fail with the blocks already set, as when the counts differ;
                    // clearing them makes MakeHit stop after the file's own data.
                    source.blocks.reset();
                }
                sourceFile = at.file;
            }
            MakeHit(file, source, at.block, query, own, result.hits[qsizetype(i)]);
        }
    });
    result.took = std::chrono::microseconds(timer.nsecsElapsed() / 1000);
    return result;
}

ProgrammeStreamOutcome
StoreIndex::StreamProgrammes(const ProgrammeScope& scope,
                             const std::function<bool(const guide::Programme&)>& take) {
    ProgrammeStreamOutcome outcome;
    if (!IsOpen() || !scope.from.isValid() || scope.days < 1) {
        return outcome;
    }
    QList<RegionNumber> regions = scope.regions;
    if (regions.isEmpty()) {
        for (RegionNumber region = 1; region <= kRegionCount; ++region) {
            regions.append(region);
        }
    }
    const qint64 first = scope.from.toJulianDay();
    // The last day is included: 7 days from day 100 are 100 to 106.
    const qint64 last = first + scope.days - 1;
    const auto bandWanted = [&scope](BandNumber band) {
        return scope.bands.isEmpty() || scope.bands.contains(band);
    };
    // One read transaction, so a write meanwhile is seen whole or not at all.
    if (m_impl->Exec("BEGIN") != SQLITE_OK) {
        return outcome;
    }
    Stops stops(m_impl->db, m_impl->loose, m_impl->behind);
    const QByteArray sql = QByteArray("SELECT ") + kMetaColumns +
                           " FROM files f WHERE f.region = ?1 AND f.day BETWEEN ?2 AND ?3";
    Statement rows(m_impl->db, sql);
    int step = SQLITE_DONE;
    bool going = true;
    // Regions come in the order asked for, and within each the files by day and then band. Only
    // the files of one region are gathered at a time.
    for (const RegionNumber region : regions) {
        if (!going) {
            break;
        }
        std::vector<FileMeta> files;
        rows.Bind(1, region);
        rows.Bind(2, first);
        rows.Bind(3, last);
        while ((step = rows.Step()) == SQLITE_ROW) {
            FileMeta file;
            ReadMeta(rows, 0, file);
            if (bandWanted(file.band) && !m_impl->behind.contains(file.name)) {
                files.push_back(std::move(file));
            }
        }
        rows.Reset();
        if (step != SQLITE_DONE) {
            break;
        }
        for (const std::unique_ptr<LooseListing>& loose : m_impl->loose) {
            const FileMeta& file = loose->meta;
            if (file.region == region && file.day >= first && file.day <= last &&
                bandWanted(file.band)) {
                files.push_back(file);
            }
        }
        std::sort(files.begin(), files.end(), [](const FileMeta& a, const FileMeta& b) {
            return std::tie(a.day, a.band) < std::tie(b.day, b.band);
        });
        for (const FileMeta& file : files) {
            if (!file.programmes) {
                ++outcome.listingsUnread;
                continue;
            }
            ++outcome.listingsRead;
            // Once take has said stop, the remaining files of this region are still counted but no
            // longer read; the next region is not begun.
            if (!going) {
                continue;
            }
            // take runs inside the transaction opened above, so it must not call something on this
            // index that begins another: SQLite does not nest BEGIN.
            going = EachProgramme(m_impl->db, file, stops, [&](guide::Programme&& programme) {
                ++outcome.programmes;
                return take(programme);
            });
        }
    }
    m_impl->Note(step);
    // Nothing was written; this ends the read and lets go of the snapshot. A stream that take
    // ended early still counts as ok.
    m_impl->Exec("COMMIT");
    outcome.ok = step == SQLITE_DONE || step == SQLITE_ROW;
    return outcome;
}

// Gives up to two entries a channel: the programme running at the instant, marked true, then the
// next to come, marked false. A channel with neither is left out.
QList<OnAirProgramme> StoreIndex::OnAir(RegionNumber region, const QDateTime& at) {
    QList<OnAirProgramme> found;
    if (!IsOpen() || !at.isValid()) {
        return found;
    }
    // What runs at the instant belongs to its broadcast day or, past 04:00, to the day before;
    // what comes next may be on the day after.
    const QDate day = at.toTimeZone(JapanTimeZone()).addSecs(-4 * 3600).date();
    const QByteArray sql = QByteArray("SELECT ") + kMetaColumns +
                           " FROM files f WHERE f.programmes = 1 AND f.day BETWEEN ?1 AND ?2 AND "
                           "(?3 = 0 OR f.region = ?3)";
    Statement rows(m_impl->db, sql);
    // Three days of files are read. At 02:00 on 7 January, four hours back is 22:00 on the 6th, so
    // the day is the 6th and the listings of the 5th to the 7th are looked at.
    rows.Bind(1, day.toJulianDay() - 1);
    rows.Bind(2, day.toJulianDay() + 1);
    rows.Bind(3, region);
    std::vector<FileMeta> files;
    int step = SQLITE_ERROR;
    while ((step = rows.Step()) == SQLITE_ROW) {
        FileMeta file;
        ReadMeta(rows, 0, file);
        if (!m_impl->behind.contains(file.name)) {
            files.push_back(std::move(file));
        }
    }
    m_impl->Note(step);
    for (const std::unique_ptr<LooseListing>& loose : m_impl->loose) {
        const FileMeta& file = loose->meta;
        if (file.programmes && (region == 0 || file.region == region) &&
            file.day >= day.toJulianDay() - 1 && file.day <= day.toJulianDay() + 1) {
            files.push_back(file);
        }
    }
    // With the day last, a channel's files follow one another in time, and the list comes out by
    // region and band.
    std::sort(files.begin(), files.end(), [](const FileMeta& a, const FileMeta& b) {
        return std::tie(a.region, a.band, a.day) < std::tie(b.region, b.band, b.day);
    });
    struct Channel {
        std::optional<guide::Programme> onAir;
        std::optional<guide::Programme> next;
    };
    // Channels in the order the files first name them.
    QList<QString> order;
    QHash<QString, Channel> channels;
    Stops stops(m_impl->db, m_impl->loose, m_impl->behind);
    for (const FileMeta& file : files) {
        EachProgramme(m_impl->db, file, stops, [&](guide::Programme&& programme) {
            // The stop is not part of the programme: one that ends exactly at the instant is over,
            // and one that starts then is on air.
            if (programme.stop <= at) {
                return true;
            }
            // Region and band are in the key because the same channel name may occur in more than
            // one listing of a day.
            const QString key = QString::number(programme.region) + QLatin1Char(' ') +
                                QString::number(programme.band) + QLatin1Char(' ') +
                                programme.channel;
            auto channel = channels.find(key);
            if (channel == channels.end()) {
                channel = channels.insert(key, {});
                order.append(key);
            }
            if (programme.start <= at) {
                // Where two run at once the later start wins: at 21:10 one from 21:00 is chosen
                // over one from 20:00.
                if (!channel->onAir || channel->onAir->start < programme.start) {
                    channel->onAir = programme;
                }
            } else if (!channel->next || programme.start < channel->next->start) {
                channel->next = std::move(programme);
            }
            // Always goes on: files of later days can still bring an earlier candidate for another
            // channel or the next programme of this one.
            return true;
        });
    }
    // The hash has no fixed order, so the list of keys decides the order of the result.
    for (const QString& key : order) {
        const Channel& channel = channels[key];
        if (channel.onAir) {
            found.append({*channel.onAir, true});
        }
        if (channel.next) {
            found.append({*channel.next, false});
        }
    }
    return found;
}
