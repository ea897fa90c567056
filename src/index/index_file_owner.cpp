#include "index/index_file_owner.h"

#include "core/file_reader.h"

#include <QFile>
#include <algorithm>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";

// SQLite's own answer, read-only: a database without our files table and without a format
// number of ours is someone else's.
IndexFileOwner OwnerOfDatabase(const QByteArray& path) {
    sqlite3* db = nullptr;
    IndexFileOwner owner = IndexFileOwner::Ours;
    if (sqlite3_open_v2(path.constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table'),"
                               " (SELECT count(*) FROM sqlite_master WHERE name = 'files'),"
                               " (SELECT user_version FROM pragma_user_version)",
                               -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const sqlite3_int64 tables = sqlite3_column_int64(statement, 0);
            const sqlite3_int64 ourTable = sqlite3_column_int64(statement, 1);
            const sqlite3_int64 version = sqlite3_column_int64(statement, 2);
            if (tables > 0 && ourTable == 0 && version == 0) {
                owner = IndexFileOwner::Foreign;
            }
        }
        // A database that cannot be read at all, behind SQLite's header: ours, damaged.
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return owner;
}

} // namespace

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
    if (status.st_size == 0) {
        return IndexFileOwner::Ours;
    }
    if (meanwhile) {
        meanwhile();
    }
    RegularFile file = RegularFile::Open(native, status.st_size, LinkRule::Refuse);
    if (!file.IsOpen()) {
        return IndexFileOwner::Foreign;
    }
    char head[sizeof kSqliteMagic] = {};
    const qint64 read = std::max<qint64>(file.Read(head, sizeof head), 0);
    const QByteArray magic(kSqliteMagic, sizeof kSqliteMagic);
    if (read < qint64(sizeof head) && magic.startsWith(QByteArray(head, read))) {
        // Our own writer making the file anew (or SQLite writing its first page) meanwhile: the
        // bytes so far are SQLite's header, so the file is ours, not another program's.
        return IndexFileOwner::Ours;
    }
    if (QByteArray(head, sizeof head) != magic) {
        return IndexFileOwner::Foreign;
    }
    return OwnerOfDatabase(native);
}
