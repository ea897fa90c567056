#pragma once

#include "index/store_index.h"

#include <QSet>
#include <QString>
#include <QStringList>

class modIniFile;

// Saved searches ("watch words"): queries kept in the settings file, section "Watch", whose hits
// in the listing files a harvest wrote anew are counted after it.

inline constexpr int kMaxWatchWords = 20;

// As saved, each the text of a query; the list ends at the first empty key.
QStringList ReadWatchWords(const modIniFile& ini);
// False when the list is full or the settings file cannot be written. A query already saved is
// not saved twice (true).
bool AddWatchWord(const modIniFile& ini, const QString& query);
bool RemoveWatchWord(const modIniFile& ini, const QString& query);

struct WatchHits {
    QString query;
    SearchResult result;
};
// The hits of every watch word in the files given, in the order the words are saved; words
// without hits are left out.
QList<WatchHits> FindWatchHits(StoreIndex& index, const QStringList& watchWords,
                               const QSet<QString>& files, qsizetype limit = 1000);
qsizetype CountHits(const QList<WatchHits>& hits);
