#pragma once

// A program folder's search index as its file shows it, read by the test through a read-only
// connection of its own, beside any connection of the program's; and the rows an index built
// from nothing holds. A test including this links SQLite and the index.

#include "core/program_context.h"
#include "index/packed_listing.h"
#include "index/store_index.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace index_file {

struct Row {
    QString file;
    int hour = 0;
    QString text;
    bool operator==(const Row&) const = default;
};

// Runs sql on the folder's index file and hands each row's statement to take; false when the file
// cannot be opened or read.
template <typename Take> bool Query(const QString& folder, const char* sql, Take take) {
    const QString path = JoinPath(folder, QString::fromLatin1(kIndexFileName));
    if (!QFile::exists(path)) {
        return false;
    }
    sqlite3* db = nullptr;
    bool read = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            int step = SQLITE_ERROR;
            while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
                take(statement);
            }
            read = step == SQLITE_DONE;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return read;
}

inline QString ColumnText(sqlite3_stmt* statement, int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

// The format the file says it has; -1 when it cannot be read.
inline qint64 Format(const QString& folder) {
    qint64 format = -1;
    Query(folder, "PRAGMA user_version",
          [&format](sqlite3_stmt* row) { format = sqlite3_column_int64(row, 0); });
    return format;
}

// How many listing files it holds; -1 when it cannot be read.
inline qint64 FileCount(const QString& folder) {
    qint64 count = -1;
    Query(folder, "SELECT count(*) FROM files",
          [&count](sqlite3_stmt* row) { count = sqlite3_column_int64(row, 0); });
    return count;
}

// Every block a file's packed row holds (a programme, or an hour of a grid not read): file, hour
// and its folded text with what a hit shows of it, in file and block order.
inline QList<Row> Rows(const QString& folder) {
    QList<Row> rows;
    const auto blob = [](sqlite3_stmt* row, int column) {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(row, column)),
                          sqlite3_column_bytes(row, column));
    };
    EXPECT_TRUE(Query(
        folder,
        "SELECT f.name, t.texts, b.blocks, s.shown FROM files f JOIN texts t ON "
        "t.file = f.id JOIN blocks b ON b.file = f.id JOIN shown s ON s.file = f.id "
        "ORDER BY f.name",
        [&](sqlite3_stmt* row) {
            const QString name = ColumnText(row, 0);
            const QByteArray texts = blob(row, 1);
            const QByteArray spans = blob(row, 2);
            std::string text;
            ASSERT_TRUE(UnpackTexts(texts.constData(), std::size_t(texts.size()), text))
                << name.toStdString();
            const std::optional<BlocksView> blocks =
                BlocksView::Of(spans.constData(), std::size_t(spans.size()), text);
            const std::optional<ShownView> shown = ShownView::Of(blob(row, 3), text);
            ASSERT_TRUE(blocks && shown && shown->Count() == blocks->Count()) << name.toStdString();
            for (std::size_t i = 0; i < blocks->Count(); ++i) {
                const PackedBlock block = blocks->Block(i);
                const ShownBlock seen = shown->Block(i);
                rows.append({name, block.hour,
                             QString::fromUtf8(text.data() + block.begin,
                                               qsizetype(block.end - block.begin)) +
                                 QLatin1Char('|') + seen.title + QLatin1Char('|') + seen.marks +
                                 QLatin1Char('|') + seen.text});
            }
        }))
        << folder.toStdString();
    return rows;
}

// The rows an index built from nothing holds for the listing files in the folder now.
inline QList<Row> RebuiltRows(const QString& folder) {
    QTemporaryDir other;
    EXPECT_TRUE(QDir().mkpath(HtmlFolder(other.path())));
    for (const QString& name : QDir(HtmlFolder(folder)).entryList(QDir::Files)) {
        EXPECT_TRUE(QFile::copy(ListingPath(folder, name), ListingPath(other.path(), name)));
    }
    {
        StoreIndex index(other.path());
        EXPECT_TRUE(index.Open());
        EXPECT_TRUE(index.SyncAll());
    }
    return Rows(other.path());
}

} // namespace index_file
