#pragma once

// The window's search index as its file shows it, read by the test through connections of its
// own, beside the window's.

#include "core/program_context.h"
#include "index/store_index.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

// True once the window has made its index file, format and all. Only then may a second
// connection open it: StoreIndex would take a file still being made for a damaged one.
inline bool IndexFileMade(const QString& folder) {
    const QString path = JoinPath(folder, QString::fromLatin1(kIndexFileName));
    if (!QFile::exists(path)) {
        return false;
    }
    sqlite3* db = nullptr;
    qint64 format = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            format = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return format == kIndexFormat;
}

// True when the index holds every listing file of the folder as it stands now.
inline bool IndexCaughtUp(const QString& folder) {
    if (!IndexFileMade(folder)) {
        return false;
    }
    StoreIndex index(folder);
    return index.Open() && index.PlanSync().Empty();
}

inline QList<StoreIndex::Row> IndexRows(const QString& folder) {
    EXPECT_TRUE(IndexFileMade(folder));
    StoreIndex index(folder);
    EXPECT_TRUE(index.Open());
    return index.Rows();
}

inline qsizetype IndexHitCount(const QString& folder, const QString& words) {
    EXPECT_TRUE(IndexFileMade(folder));
    StoreIndex index(folder);
    EXPECT_TRUE(index.Open());
    return index.Search(ParseQuery(words)).total;
}

// The rows an index built from nothing holds for the listing files in the folder now.
inline QList<StoreIndex::Row> RebuiltRows(const QString& folder) {
    QTemporaryDir other;
    QDir().mkpath(HtmlFolder(other.path()));
    for (const QString& name : QDir(HtmlFolder(folder)).entryList(QDir::Files)) {
        EXPECT_TRUE(QFile::copy(ListingPath(folder, name), ListingPath(other.path(), name)));
    }
    StoreIndex index(other.path());
    EXPECT_TRUE(index.Open());
    EXPECT_TRUE(index.SyncAll());
    return index.Rows();
}
