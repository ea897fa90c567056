#include "index/store_index.h"

#include "core/clock.h"
#include "core/plain_files.h"
#include "core/program_context.h"
#include "core/system_error.h"
#include "guide/programme_reader.h"
#include "index/block_texts.h"
#include "index/index_file_owner.h"
#include "index/listing_read.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <future>
#include <set>
#include <sqlite3.h>
#include <tuple>
#include <unordered_map>

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr qsizetype kExcerptBefore = 20;
constexpr qsizetype kExcerptLength = 80;

constexpr const char* kSchema = R"sql(
CREATE TABLE files(
  -- Never reused, so a copy of the texts in memory can tell a file indexed anew.
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  region INTEGER NOT NULL,
  band INTEGER NOT NULL,
  day INTEGER NOT NULL,
  -- 1 when the file was read into programmes: it is searched by them, not by its hours.
  programmes INTEGER NOT NULL);
CREATE TABLE blocks(
  id INTEGER PRIMARY KEY,
  file INTEGER NOT NULL,
  hour INTEGER NOT NULL,
  text TEXT NOT NULL);
CREATE INDEX blocks_file ON blocks(file);
CREATE INDEX files_day ON files(band, region, day);
CREATE TABLE programmes(
  id INTEGER PRIMARY KEY,
  file INTEGER NOT NULL,
  hour INTEGER NOT NULL, -- the hour anchor of its start, as in #L
  channel TEXT NOT NULL,
  start INTEGER NOT NULL, -- seconds since 1970, UTC
  stop INTEGER NOT NULL,
  -- 1 for the last programme of its channel: its stop is the next day's first programme of the
  -- channel, or the day's end while that listing is not stored.
  open INTEGER NOT NULL,
  title TEXT NOT NULL,
  detail TEXT NOT NULL,
  marks TEXT NOT NULL, -- separated by spaces
  text TEXT NOT NULL,
  search TEXT NOT NULL); -- title, text and marks as search folds them
CREATE INDEX programmes_file ON programmes(file);
)sql";

// The listing files of html as the index counts them: regular files under a listing name.
QStringList StoredListingNames(const QString& programFolder) {
    QStringList names;
    for (const QString& name : PlainFilesIn(HtmlFolder(programFolder))) {
        if (ParseListingName(name)) {
            names.append(name);
        }
    }
    return names;
}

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
    void Bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_statement == nullptr ? SQLITE_ERROR : sqlite3_step(m_statement); }
    void Reset() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    qint64 Integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    sqlite3_stmt* Raw() const { return m_statement; }
    const char* Bytes(int column) const {
        return reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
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

bool IsDamage(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// Another connection holds the file: to be waited for, never taken for damage.
bool IsLocked(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Where the words stand in text: start and length, in order.
QList<std::pair<qsizetype, qsizetype>> Highlights(const QString& text, const QStringList& words) {
    QList<std::pair<qsizetype, qsizetype>> found;
    for (const QString& word : words) {
        qsizetype at = FindFolded(text, word, 0);
        while (at >= 0 && !word.isEmpty()) {
            found.append({at, word.size()});
            at = FindFolded(text, word, at + word.size());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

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

// A programme's columns as every query of them lists them, from `at` on: channel, start, stop,
// title, detail, marks, text. The caller sets band, region and date.
void ReadProgrammeColumns(const Statement& rows, int at, guide::Programme& programme) {
    const QTimeZone japan(9 * 3600);
    programme.channel = rows.Text(at);
    programme.start = QDateTime::fromSecsSinceEpoch(rows.Integer(at + 1), japan);
    programme.stop = QDateTime::fromSecsSinceEpoch(rows.Integer(at + 2), japan);
    programme.title = rows.Text(at + 3);
    programme.detail = rows.Text(at + 4);
    programme.marks = rows.Text(at + 5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    programme.text = rows.Text(at + 6);
}

} // namespace

namespace {

using TextFiles = std::vector<std::unique_ptr<TextFile>>;

// Brings texts up to the rows of db in one read transaction: the files no longer indexed are
// dropped, those indexed since are read. names, when given, keeps to those files.
bool ReadTexts(sqlite3* db, TextFiles& texts, const QSet<QString>* names = nullptr) {
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    std::unordered_map<qint64, std::unique_ptr<TextFile>> kept;
    for (std::unique_ptr<TextFile>& file : texts) {
        const qint64 id = file->id;
        kept.emplace(id, std::move(file));
    }
    texts.clear();
    std::unordered_map<qint64, std::size_t> fresh;
    int step = SQLITE_ERROR;
    {
        Statement files(db,
                        "SELECT id, name, region, band, day, programmes FROM files ORDER BY id");
        while ((step = files.Step()) == SQLITE_ROW) {
            const qint64 id = files.Integer(0);
            if (auto found = kept.find(id); found != kept.end()) {
                texts.push_back(std::move(found->second));
                continue;
            }
            auto file = std::make_unique<TextFile>();
            file->name = files.Text(1);
            if (names != nullptr && !names->contains(file->name)) {
                continue;
            }
            file->id = id;
            file->region = RegionNumber(files.Integer(2));
            file->band = BandNumber(files.Integer(3));
            file->day = files.Integer(4);
            file->programmes = files.Integer(5) != 0;
            fresh.emplace(id, texts.size());
            texts.push_back(std::move(file));
        }
    }
    if (step == SQLITE_DONE && !fresh.empty()) {
        // A file read into programmes is searched by them, any other by its hours. A few files
        // by their key; many by one pass over every row, which reads in order.
        const bool few = fresh.size() * 8 < texts.size() || names != nullptr;
        Statement blocks(db, few ? "SELECT file, id, hour, text FROM blocks WHERE file = ?1"
                                 : "SELECT b.file, b.id, b.hour, b.text FROM blocks b JOIN files f "
                                   "ON f.id = b.file WHERE f.programmes = 0");
        Statement programmes(db,
                             few ? "SELECT file, id, hour, search, start, stop FROM "
                                   "programmes WHERE file = ?1"
                                 : "SELECT file, id, hour, search, start, stop FROM programmes");
        const auto take = [&](Statement& rows, bool ofProgrammes) {
            while ((step = rows.Step()) == SQLITE_ROW) {
                const auto found = fresh.find(rows.Integer(0));
                if (found == fresh.end()) {
                    continue;
                }
                TextFile& file = *texts[found->second];
                if (ofProgrammes) {
                    file.AddBlock(rows.Integer(1), int(rows.Integer(2)), rows.Integer(4),
                                  rows.Integer(5), rows.Bytes(3), rows.Size(3));
                } else if (!file.programmes) {
                    file.AddBlock(rows.Integer(1), int(rows.Integer(2)), rows.Bytes(3),
                                  rows.Size(3));
                }
            }
            rows.Reset();
            return step == SQLITE_DONE;
        };
        if (few) {
            for (auto file = fresh.cbegin(); file != fresh.cend() && step == SQLITE_DONE; ++file) {
                Statement& rows = texts[file->second]->programmes ? programmes : blocks;
                rows.Bind(1, file->first);
                take(rows, &rows == &programmes);
            }
        } else if (take(programmes, true)) {
            take(blocks, false);
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (step != SQLITE_DONE) {
        texts.clear();
        return false;
    }
    return true;
}

} // namespace

struct StoreIndex::Impl {
    sqlite3* db = nullptr;
    bool damaged = false;
    QString path; // chosen by Open
    QString problem;
    QString note;
    // The searchable texts in memory; read at the first search (or ahead of it, on a thread of
    // their own) and brought up to date at each following one when this or another connection
    // changed the rows.
    TextFiles texts;
    bool textsRead = false;
    bool wroteSinceTexts = false;
    qint64 dataVersion = -1;
    std::future<std::optional<TextFiles>> textsAhead;

    ~Impl() { Close(); }
    void Close() {
        TakeTextsAhead();
        sqlite3_close_v2(db);
        db = nullptr;
        texts.clear();
        textsRead = false;
    }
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
    qint64 DataVersion() {
        Statement version(db, "PRAGMA data_version");
        return version.Step() == SQLITE_ROW ? version.Integer(0) : -1;
    }
    void TakeTextsAhead() {
        if (!textsAhead.valid()) {
            return;
        }
        std::optional<TextFiles> read = textsAhead.get();
        if (read && !textsRead) {
            texts = std::move(*read);
            textsRead = true;
            // Read on another connection, perhaps before this one's last writes.
            wroteSinceTexts = true;
        }
    }
    bool Write(const std::vector<ListingRead>& reads, const QStringList& toRemove);
    bool RefreshTexts() {
        TakeTextsAhead();
        const qint64 version = DataVersion();
        if (textsRead && !wroteSinceTexts && version == dataVersion) {
            return true;
        }
        textsRead = ReadTexts(db, texts);
        Note(textsRead ? SQLITE_OK : sqlite3_errcode(db));
        wroteSinceTexts = false;
        dataVersion = version;
        return textsRead;
    }
};

// The files are read before the transaction, so the write lock is held only for the rows.
bool StoreIndex::Impl::Write(const std::vector<ListingRead>& reads, const QStringList& toRemove) {
    QStringList gone = toRemove;
    for (const ListingRead& read : reads) {
        if (!read.readable) {
            gone.append(read.name);
        }
    }
    if (Exec("BEGIN IMMEDIATE") != SQLITE_OK) {
        return false;
    }
    bool ok = true;
    {
        Statement findFile(db, "SELECT id FROM files WHERE name = ?1");
        Statement dropBlocks(db, "DELETE FROM blocks WHERE file = ?1");
        Statement dropFile(db, "DELETE FROM files WHERE id = ?1");
        Statement dropProgrammes(db, "DELETE FROM programmes WHERE file = ?1");
        Statement addFile(db, "INSERT INTO files(name, size, mtime, region, band, day, programmes) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        Statement addBlock(db, "INSERT INTO blocks(file, hour, text) VALUES (?1, ?2, ?3)");
        Statement addProgramme(
            db, "INSERT INTO programmes(file, hour, channel, start, stop, open, title, detail, "
                "marks, text, search) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        // The open stops of a listing: the next day's first programme of the channel, else the
        // day's end (the stop written with the row).
        // The next day's channels and starts are taken once, not per open programme.
        Statement settle(
            db, "WITH next AS MATERIALIZED (SELECT n.channel, n.start FROM programmes n JOIN "
                "files nf ON nf.id = n.file WHERE nf.band = ?1 AND nf.region = ?2 AND nf.day = "
                "?3 + 1) UPDATE programmes SET stop = coalesce((SELECT min(next.start) FROM next "
                "WHERE next.channel = programmes.channel AND next.start > programmes.start), ?4) "
                "WHERE open = 1 AND file IN (SELECT id FROM files WHERE band = ?1 AND region = "
                "?2 AND day = ?3)");
        std::set<std::tuple<BandNumber, RegionNumber, qint64>> toSettle;
        const auto settleAround = [&toSettle](const QString& name, bool itself) {
            if (const std::optional<ListingNameParts> parts = ParseListingName(name)) {
                const qint64 day = parts->date.toJulianDay();
                toSettle.insert({parts->band, parts->region, day - 1});
                if (itself) {
                    toSettle.insert({parts->band, parts->region, day});
                }
            }
        };
        const auto check = [&](int code, int wanted) {
            Note(code);
            if (code != wanted) {
                ok = false;
            }
        };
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
            dropBlocks.Bind(1, id);
            check(dropBlocks.Step(), SQLITE_DONE);
            dropBlocks.Reset();
            dropProgrammes.Bind(1, id);
            check(dropProgrammes.Step(), SQLITE_DONE);
            dropProgrammes.Reset();
            dropFile.Bind(1, id);
            check(dropFile.Step(), SQLITE_DONE);
            dropFile.Reset();
        };
        for (const QString& name : gone) {
            drop(name);
            settleAround(name, false);
        }
        for (const ListingRead& read : reads) {
            if (!read.readable) {
                continue;
            }
            drop(read.name);
            addFile.Bind(1, read.name);
            addFile.Bind(2, read.stamp.size);
            addFile.Bind(3, read.stamp.mtime);
            addFile.Bind(4, read.parts.region);
            addFile.Bind(5, read.parts.band);
            addFile.Bind(6, read.parts.date.toJulianDay());
            addFile.Bind(7, read.programmesRead ? 1 : 0);
            check(addFile.Step(), SQLITE_DONE);
            addFile.Reset();
            const qint64 fileId = sqlite3_last_insert_rowid(db);
            for (const auto& [hour, text] : read.blocks) {
                addBlock.Bind(1, fileId);
                addBlock.Bind(2, hour);
                addBlock.BindUtf8(3, text);
                check(addBlock.Step(), SQLITE_DONE);
                addBlock.Reset();
            }
            for (const ProgrammeRow& programme : read.programmes) {
                addProgramme.Bind(1, fileId);
                addProgramme.Bind(2, programme.hour);
                addProgramme.BindUtf8(3, programme.channel);
                addProgramme.Bind(4, programme.start);
                addProgramme.Bind(5, programme.stop);
                addProgramme.Bind(6, programme.open ? 1 : 0);
                addProgramme.BindUtf8(7, programme.title);
                addProgramme.BindUtf8(8, programme.detail);
                addProgramme.BindUtf8(9, programme.marks);
                addProgramme.BindUtf8(10, programme.text);
                addProgramme.BindUtf8(11, programme.search);
                check(addProgramme.Step(), SQLITE_DONE);
                addProgramme.Reset();
            }
            settleAround(read.name, true);
            if (!ok) {
                break;
            }
        }
        for (const auto& [band, region, day] : toSettle) {
            if (!ok) {
                break;
            }
            settle.Bind(1, band);
            settle.Bind(2, region);
            settle.Bind(3, day);
            settle.Bind(4, guide::BroadcastDayEnd(QDate::fromJulianDay(day)).toSecsSinceEpoch());
            check(settle.Step(), SQLITE_DONE);
            settle.Reset();
        }
    }
    wroteSinceTexts = true;
    if (!ok) {
        Exec("ROLLBACK");
        return false;
    }
    return Exec("COMMIT") == SQLITE_OK;
}

StoreIndex::StoreIndex(QString programFolder)
    : m_impl(std::make_unique<Impl>()), m_programFolder(std::move(programFolder)) {}

StoreIndex::~StoreIndex() = default;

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

namespace {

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

bool IsOurs(IndexFileOwner owner) {
    return owner == IndexFileOwner::Absent || owner == IndexFileOwner::Ours;
}

} // namespace

bool StoreIndex::IsOpen() const {
    return m_impl->db != nullptr;
}

bool StoreIndex::Open() {
    m_impl->Close();
    m_impl->damaged = false;
    m_impl->problem.clear();
    m_impl->note.clear();
    // Another program's file under the name is never replaced: ours then has a name of its own.
    const QString named = JoinPath(m_programFolder, QString::fromLatin1(kIndexFileName));
    m_impl->path = named;
    if (!IsOurs(OwnerOfIndexFile(named))) {
        m_impl->path = JoinPath(m_programFolder, QString::fromLatin1(kOwnIndexFileName));
        m_impl->note = named +
                       QStringLiteral(" はこのプログラムの索引ではないので、そのままにします。"
                                      "索引は ") +
                       m_impl->path + QStringLiteral(" に置きます");
        if (!IsOurs(OwnerOfIndexFile(m_impl->path))) {
            m_impl->problem =
                QStringLiteral("どちらの名前にもこのプログラムのものでないファイルがあります");
            return false;
        }
    }
    const QByteArray path = QFile::encodeName(Path());
    bool locked = false;
    const auto openFile = [&] {
        m_impl->Close();
        const int code = sqlite3_open_v2(path.constData(), &m_impl->db,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                             SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                                         nullptr);
        if (code != SQLITE_OK) {
            m_impl->problem = IndexProblemText(m_impl->db, code);
            m_impl->Close();
            return false;
        }
        sqlite3_busy_timeout(m_impl->db, kBusyTimeoutMs);
        // A larger page cache than SQLite's 2 MB: settling a day's stops reads the next day's
        // rows, which a build of thousands of listings would otherwise read from the file again.
        locked = IsLocked(m_impl->Exec("PRAGMA cache_size=-32768"));
        return true;
    };
    const auto format = [&]() -> std::optional<qint64> {
        Statement version(m_impl->db, "PRAGMA user_version");
        const int step = version.Step();
        if (step != SQLITE_ROW) {
            locked = IsLocked(step) || IsLocked(sqlite3_errcode(m_impl->db));
            return std::nullopt;
        }
        const qint64 value = version.Integer(0);
        // A look at every table's first page: a file cut short or overwritten fails here.
        Statement files(m_impl->db, "SELECT count(*) FROM files");
        Statement blocks(m_impl->db, "SELECT max(id) FROM blocks");
        Statement programmes(m_impl->db, "SELECT max(id) FROM programmes");
        if (value == kIndexFormat && (files.Step() != SQLITE_ROW || blocks.Step() != SQLITE_ROW ||
                                      programmes.Step() != SQLITE_ROW)) {
            locked = IsLocked(sqlite3_errcode(m_impl->db));
            return std::nullopt;
        }
        return value;
    };
    if (!openFile()) {
        return false;
    }
    const std::optional<qint64> found = locked ? std::nullopt : format();
    if (found == kIndexFormat) {
        m_impl->Exec("PRAGMA journal_mode=WAL");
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
    m_impl->Close();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile::remove(Path() + QString::fromLatin1(suffix));
    }
    if (!openFile()) {
        return false;
    }
    m_impl->Exec("PRAGMA journal_mode=WAL");
    m_impl->Exec("PRAGMA synchronous=NORMAL");
    m_impl->Exec("BEGIN IMMEDIATE");
    const QByteArray setVersion = "PRAGMA user_version=" + QByteArray::number(kIndexFormat);
    int code = m_impl->Exec(kSchema);
    if (code == SQLITE_OK) {
        code = m_impl->Exec(setVersion.constData());
    }
    if (code == SQLITE_OK) {
        code = m_impl->Exec("COMMIT");
    }
    if (code != SQLITE_OK) {
        m_impl->problem = IndexProblemText(m_impl->db, code);
        m_impl->Exec("ROLLBACK");
        m_impl->Close();
        return false;
    }
    return true;
}

void StoreIndex::PrepareSearch() {
    if (!IsOpen() || m_impl->textsRead || m_impl->textsAhead.valid()) {
        return;
    }
    m_impl->textsAhead = std::async(std::launch::async, [path = QFile::encodeName(Path())] {
        std::optional<TextFiles> texts;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, kBusyTimeoutMs);
            texts.emplace();
            if (!ReadTexts(db, *texts)) {
                texts.reset();
            }
        }
        sqlite3_close_v2(db);
        return texts;
    });
}

SyncPlan StoreIndex::PlanSync() {
    SyncPlan plan;
    if (m_impl->damaged) {
        Open();
    }
    if (!IsOpen()) {
        return plan;
    }
    QHash<QString, FileStamp> indexed;
    {
        Statement rows(m_impl->db, "SELECT name, size, mtime FROM files");
        int step = SQLITE_ERROR;
        while ((step = rows.Step()) == SQLITE_ROW) {
            indexed.insert(rows.Text(0), FileStamp{rows.Integer(1), rows.Integer(2)});
        }
        m_impl->Note(step);
    }
    const QString html = HtmlFolder(m_programFolder) + QLatin1Char('/');
    for (const QString& name : StoredListingNames(m_programFolder)) {
        const std::optional<FileStamp> stamp = StampOf(html + name);
        if (!stamp) {
            continue;
        }
        const auto found = indexed.constFind(name);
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

bool StoreIndex::Apply(const QStringList& toIndex, const QStringList& toRemove) {
    if (m_impl->damaged) {
        Open();
    }
    if (!IsOpen()) {
        return false;
    }
    return m_impl->Write(ReadListings(HtmlFolder(m_programFolder), toIndex), toRemove);
}

bool StoreIndex::SyncAll(const std::function<bool(qsizetype, qsizetype)>& step,
                         qsizetype sliceSize) {
    const SyncPlan plan = PlanSync();
    if (!IsOpen()) {
        return false;
    }
    const qsizetype total = plan.toIndex.size();
    const QString html = HtmlFolder(m_programFolder);
    const auto readSlice = [&](qsizetype from) {
        return std::async(std::launch::async, ReadListings, html,
                          plan.toIndex.mid(from, sliceSize));
    };
    if (!Apply({}, plan.toRemove)) {
        return false;
    }
    if (step && !step(0, total)) {
        return true;
    }
    bool ok = true;
    // The next slice is read while this one is written.
    std::future<std::vector<ListingRead>> next;
    if (total > 0) {
        next = readSlice(0);
    }
    for (qsizetype done = 0; done < total; done += sliceSize) {
        const std::vector<ListingRead> reads = next.get();
        if (done + sliceSize < total) {
            next = readSlice(done + sliceSize);
        }
        if (m_impl->damaged) {
            Open();
        }
        ok = IsOpen() && m_impl->Write(reads, {});
        if (!ok || (step && !step(std::min(total, done + sliceSize), total))) {
            break;
        }
    }
    return ok;
}

SearchResult StoreIndex::Search(const SearchQuery& query, const SearchScope& scope,
                                qsizetype limit) {
    QElapsedTimer timer;
    timer.start();
    SearchResult result;
    if (query.IsEmpty() || !IsOpen()) {
        return result;
    }
    // A search of a few named files (the watch words after a harvest) reads only those while the
    // texts of the whole store are not in memory.
    TextFiles named;
    const bool fewFiles = scope.files && !m_impl->textsRead && !m_impl->textsAhead.valid();
    if (fewFiles ? !ReadTexts(m_impl->db, named, &*scope.files) : !m_impl->RefreshTexts()) {
        return result;
    }
    const TextFiles& texts = fewFiles ? named : m_impl->texts;
    std::vector<const TextFile*> files;
    files.reserve(texts.size());
    for (const std::unique_ptr<TextFile>& file : texts) {
        if ((scope.region == 0 || file->region == scope.region) &&
            (!scope.files || scope.files->contains(file->name))) {
            files.push_back(file.get());
        }
    }
    for (const TextFile* file : files) {
        if (!file->programmes) {
            ++result.unreadListings;
        }
    }
    const std::vector<BlockRef> found =
        ScanBlocks(files, PrepareScanWords(query.words, query.excluded));
    result.total = qsizetype(found.size());
    // By start (what is on air or to come first, soonest first, when the scope says when now
    // is; then the past, the latest first), region, band and file, only as far as the hits shown.
    std::vector<std::uint32_t> rank(files.size());
    {
        std::vector<std::uint32_t> byName(files.size());
        for (std::uint32_t i = 0; i < byName.size(); ++i) {
            byName[i] = i;
        }
        std::sort(byName.begin(), byName.end(), [&files](std::uint32_t a, std::uint32_t b) {
            return files[a]->name < files[b]->name;
        });
        for (std::uint32_t i = 0; i < byName.size(); ++i) {
            rank[byName[i]] = i;
        }
    }
    const bool byNow = scope.now.isValid();
    const qint64 now = byNow ? scope.now.toSecsSinceEpoch() : 0;
    struct Keyed {
        std::tuple<int, qint64, int, int, std::uint32_t, std::uint32_t> key;
        BlockRef ref;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(found.size());
    for (const BlockRef& ref : found) {
        const TextFile& file = *files[ref.file];
        const TextBlock& block = file.blocks[ref.block];
        const bool past = byNow && block.stop <= now;
        keyed.push_back({{past ? 1 : 0, past ? -block.start : block.start, file.region, file.band,
                          rank[ref.file], ref.block},
                         ref});
    }
    const auto shown =
        std::min<std::size_t>(keyed.size(), std::size_t(std::max<qsizetype>(0, limit)));
    const auto before = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
    std::partial_sort(keyed.begin(), keyed.begin() + std::ptrdiff_t(shown), keyed.end(), before);
    Statement text(m_impl->db, "SELECT text FROM blocks WHERE id = ?1");
    Statement programme(m_impl->db, "SELECT channel, start, stop, title, detail, marks, text "
                                    "FROM programmes WHERE id = ?1");
    result.hits.reserve(qsizetype(shown));
    for (std::size_t i = 0; i < shown; ++i) {
        const TextFile& file = *files[keyed[i].ref.file];
        const TextBlock& block = file.blocks[keyed[i].ref.block];
        IndexHit hit;
        hit.file = file.name;
        hit.hour = block.hour;
        hit.region = file.region;
        hit.band = file.band;
        hit.date = QDate::fromJulianDay(file.day);
        if (file.programmes) {
            programme.Bind(1, block.id);
            if (programme.Step() == SQLITE_ROW) {
                guide::Programme read;
                read.band = file.band;
                read.region = file.region;
                read.date = hit.date;
                ReadProgrammeColumns(programme, 0, read);
                hit.titleHighlights = Highlights(read.title, query.words);
                hit.textHighlights = Highlights(read.text, query.words);
                MakeExcerpt(read.text.isEmpty() ? read.title
                                                : read.title + QLatin1Char(' ') + read.text,
                            query.words, hit);
                hit.programme = std::move(read);
            }
            programme.Reset();
        } else if (block.asStored) {
            // The excerpt shows the text as stored, ASCII case and all: from memory when folding
            // changed nothing in it, else from its row.
            MakeExcerpt(QString::fromUtf8(file.text.data() + block.begin,
                                          qsizetype(block.end - block.begin)),
                        query.words, hit);
        } else {
            text.Bind(1, block.id);
            if (text.Step() == SQLITE_ROW) {
                MakeExcerpt(text.Text(0), query.words, hit);
            }
            text.Reset();
        }
        result.hits.append(std::move(hit));
    }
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
    qint64 bands = 0;
    for (const BandNumber band : scope.bands) {
        bands |= qint64(1) << band;
    }
    if (bands == 0) {
        bands = (qint64(1) << kBandCount) - 1;
    }
    const qint64 first = scope.from.toJulianDay();
    const qint64 last = first + scope.days - 1;
    // One read transaction, so a write meanwhile is seen whole or not at all.
    if (m_impl->Exec("BEGIN") != SQLITE_OK) {
        return outcome;
    }
    Statement listings(m_impl->db,
                       "SELECT count(*), total(programmes) FROM files WHERE region = ?1 AND day "
                       "BETWEEN ?2 AND ?3 AND ((?4 >> band) & 1) = 1");
    Statement rows(m_impl->db,
                   // CROSS JOIN keeps the files outside: the planner would otherwise walk every
                   // programme of the store for each region.
                   "SELECT f.band, f.day, p.channel, p.start, p.stop, p.title, p.detail, p.marks, "
                   "p.text FROM files f CROSS JOIN programmes p ON p.file = f.id WHERE f.region = "
                   "?1 AND "
                   "f.day BETWEEN ?2 AND ?3 AND ((?4 >> f.band) & 1) = 1 AND f.programmes = 1 "
                   "ORDER BY f.day, f.band, p.id");
    int step = SQLITE_DONE;
    bool going = true;
    for (const RegionNumber region : regions) {
        if (!going) {
            break;
        }
        for (Statement* statement : {&listings, &rows}) {
            statement->Bind(1, region);
            statement->Bind(2, first);
            statement->Bind(3, last);
            statement->Bind(4, bands);
        }
        if ((step = listings.Step()) == SQLITE_ROW) {
            const qint64 read = qint64(sqlite3_column_double(listings.Raw(), 1));
            outcome.listingsRead += read;
            outcome.listingsUnread += listings.Integer(0) - read;
            step = SQLITE_DONE;
        }
        listings.Reset();
        while (going && (step = rows.Step()) == SQLITE_ROW) {
            guide::Programme programme;
            programme.band = BandNumber(rows.Integer(0));
            programme.region = region;
            programme.date = QDate::fromJulianDay(rows.Integer(1));
            ReadProgrammeColumns(rows, 2, programme);
            ++outcome.programmes;
            going = take(programme);
        }
        rows.Reset();
        if (going && step != SQLITE_DONE) {
            break;
        }
        step = SQLITE_DONE;
    }
    m_impl->Note(step);
    m_impl->Exec("COMMIT");
    outcome.ok = step == SQLITE_DONE || step == SQLITE_ROW;
    return outcome;
}

QList<OnAirProgramme> StoreIndex::OnAir(RegionNumber region, const QDateTime& at) {
    QList<OnAirProgramme> found;
    if (!IsOpen() || !at.isValid()) {
        return found;
    }
    // What runs at the instant belongs to its broadcast day or, past 04:00, to the day before;
    // what comes next may be on the day after.
    const QDate day = at.toTimeZone(JapanTimeZone()).addSecs(-4 * 3600).date();
    Statement rows(m_impl->db,
                   "SELECT f.band, f.region, f.day, p.channel, p.start, p.stop, p.title, p.detail, "
                   "p.marks, p.text FROM files f JOIN programmes p ON p.file = f.id WHERE "
                   "f.programmes = 1 AND f.day BETWEEN ?1 AND ?2 AND (?3 = 0 OR f.region = ?3) "
                   "AND p.stop > ?4 ORDER BY f.region, f.band, f.day, p.id");
    rows.Bind(1, day.toJulianDay() - 1);
    rows.Bind(2, day.toJulianDay() + 1);
    rows.Bind(3, region);
    rows.Bind(4, at.toSecsSinceEpoch());
    struct Channel {
        std::optional<guide::Programme> onAir;
        std::optional<guide::Programme> next;
    };
    // Channels in the order the rows first name them.
    QList<std::tuple<RegionNumber, BandNumber, QString>> order;
    QHash<QString, Channel> channels;
    int step = SQLITE_ERROR;
    while ((step = rows.Step()) == SQLITE_ROW) {
        guide::Programme programme;
        programme.band = BandNumber(rows.Integer(0));
        programme.region = RegionNumber(rows.Integer(1));
        programme.date = QDate::fromJulianDay(rows.Integer(2));
        ReadProgrammeColumns(rows, 3, programme);
        const QString key = QString::number(programme.region) + QLatin1Char(' ') +
                            QString::number(programme.band) + QLatin1Char(' ') + programme.channel;
        auto channel = channels.find(key);
        if (channel == channels.end()) {
            channel = channels.insert(key, {});
            order.append({programme.region, programme.band, key});
        }
        if (programme.start <= at) {
            if (!channel->onAir || channel->onAir->start < programme.start) {
                channel->onAir = programme;
            }
        } else if (!channel->next || programme.start < channel->next->start) {
            channel->next = std::move(programme);
        }
    }
    m_impl->Note(step);
    for (const auto& [channelRegion, band, key] : order) {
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
