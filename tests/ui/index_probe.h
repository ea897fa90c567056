#pragma once

// The window's search index as its file shows it, read by the test through connections of its
// own, beside the window's.

#include "core/program_context.h"
#include "index/store_index.h"
#include "support/index_file.h"

#include <gtest/gtest.h>

using index_file::RebuiltRows;

// True once the window has made its index file, format and all. Only then may a second
// connection open it: StoreIndex would take a file still being made for a damaged one.
inline bool IndexFileMade(const QString& folder) {
    return index_file::Format(folder) == kIndexFormat;
}

// True when the index holds every listing file of the folder as it stands now.
inline bool IndexCaughtUp(const QString& folder) {
    if (!IndexFileMade(folder)) {
        return false;
    }
    StoreIndex index(folder);
    return index.Open() && index.PlanSync().Empty();
}

inline QList<index_file::Row> IndexRows(const QString& folder) {
    EXPECT_TRUE(IndexFileMade(folder));
    return index_file::Rows(folder);
}

inline qsizetype IndexHitCount(const QString& folder, const QString& words) {
    EXPECT_TRUE(IndexFileMade(folder));
    StoreIndex index(folder);
    EXPECT_TRUE(index.Open());
    return index.Search(ParseQuery(words)).total;
}
