#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

// Pages of our own that the panes' handler makes rather than reads: UTF-8 HTML with no script,
// every outside text escaped.

// The page the lower pane shows on a first run while no region is chosen, under this name at the
// program folder's top (no file is written there).
inline constexpr auto kFirstRunPageName = "first-run.html";
QString FirstRunPagePath(const QString& programFolder);
QByteArray FirstRunPageHtml();

// One entry of a store folder, its name in the file system's own bytes.
struct FolderEntry {
    QByteArray name;
    enum class Kind { File, Folder, Other } kind = Kind::File; // Other: a link, a FIFO, ...
    qint64 size = 0;
    QDateTime modified;
};
// The folder's entries, folders first, each group by name; hidden names (the program's
// temporaries) left out. Links are not followed. Empty when the folder cannot be read.
std::vector<FolderEntry> ListFolder(const QByteArray& path);
// The folder view: a table of names, sizes and times in Japan's zone (whatever the machine's),
// each file or folder a link to itself inside the folder (its one name, escaped), nothing else.
QByteArray FolderPageHtml(const QString& shownPath, const std::vector<FolderEntry>& entries);
