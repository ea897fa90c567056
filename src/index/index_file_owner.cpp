#include "index/index_file_owner.h"

#include "core/file_reader.h"

#include <QFile>
#include <algorithm>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";

// SQLite's own answer, read-only and inside one read transaction, so no writer's transaction is
// seen half made. Someone else's only when the database reads whole and has tables, none of them
// ours, and no format number of ours. A database locked by its writer is ours to wait for; one
// SQLite cannot read is ours but damaged when it starts with SQLite's header, else no database.
IndexFileOwner OwnerOfDatabase(const QByteArray& path, bool sqliteHeader) {
    const IndexFileOwner unreadable = sqliteHeader ? IndexFileOwner::Ours : IndexFileOwner::Foreign;
    sqlite3* db = nullptr;
    IndexFileOwner owner = unreadable;
    if (sqlite3_open_v2(path.constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        int code =
            sqlite3_prepare_v2(db,
                               "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table'),"
                               " (SELECT count(*) FROM sqlite_master WHERE name = 'files'),"
                               " (SELECT user_version FROM pragma_user_version)",
                               -1, &statement, nullptr);
        if (code == SQLITE_OK) {
            code = sqlite3_step(statement);
        }
        if (code == SQLITE_ROW) {
            const sqlite3_int64 tables = sqlite3_column_int64(statement, 0);
            const sqlite3_int64 ourTable = sqlite3_column_int64(statement, 1);
            const sqlite3_int64 version = sqlite3_column_int64(statement, 2);
            owner = tables > 0 && ourTable == 0 && version == 0 ? IndexFileOwner::Foreign
                                                                : IndexFileOwner::Ours;
        } else if (IsLocked(code)) {
            owner = IndexFileOwner::Ours;
        }
        sqlite3_finalize(statement);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    } else if (IsLocked(sqlite3_errcode(db))) {
        owner = IndexFileOwner::Ours;
    }
    sqlite3_close_v2(db);
    return owner;
}

} // namespace

bool IsLocked(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

IndexFileOwner OwnerOfIndexFile(const QString& path, const std::function<void()>& meanwhile) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        return IndexFileOwner::Absent;
    }
    if (S_ISLNK(status.st_mode)) {
        return IndexFileOwner::Link;
    }
    if (!S_ISREG(status.st_mode)) {
        return IndexFileOwner::Foreign;
    }
    if (meanwhile) {
        meanwhile();
    }
    // What the look above saw may have changed since: a writer of ours grows the file, or removes
    // it to make it anew. What counts is the file as it is opened, of whatever size.
    RegularFile file =
        RegularFile::Open(native, std::numeric_limits<qint64>::max(), LinkRule::Refuse);
    if (!file.IsOpen()) {
        switch (file.Problem()) {
        case FileProblem::Missing:
            return IndexFileOwner::Absent;
        case FileProblem::Link:
            return IndexFileOwner::Link;
        default:
            return IndexFileOwner::Foreign;
        }
    }
    if (file.Status().st_size == 0) {
        return IndexFileOwner::Ours;
    }
    char head[sizeof kSqliteMagic] = {};
    const qint64 read = std::max<qint64>(file.Read(head, sizeof head), 0);
    const QByteArray magic(kSqliteMagic, sizeof kSqliteMagic);
    if (read < qint64(sizeof head) && magic.startsWith(QByteArray(head, read))) {
        // Our own writer making the file anew (or SQLite writing its first page) meanwhile: the
        // bytes so far are SQLite's header, so the file is ours, not another program's.
        return IndexFileOwner::Ours;
    }
    // Other bytes first may still be a writer's pages ahead of its header, under its lock.
    return OwnerOfDatabase(native, QByteArray(head, sizeof head) == magic);
}
