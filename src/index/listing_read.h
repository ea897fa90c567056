#pragma once

#include "core/catalogue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// The index's read pass: a listing file read, decoded, cut at its hours and read into programmes,
// ready for the writer to store. Reading happens before the write transaction, on a few threads,
// so the write lock is held only for the rows.

struct stat;

struct FileStamp {
    qint64 size = -1;
    qint64 mtime = 0; // nanoseconds
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file (a link is none).
std::optional<FileStamp> StampOf(const QString& path);
// The stamp a status reports (nanosecond modification time beside the size).
FileStamp StampOf(const struct stat& status);

// Its texts in UTF-8; they point into their listing's texts (ListingRead::texts), which must
// outlive them, and end with no NUL of their own.
struct ProgrammeRow {
    int hour = 0;
    QByteArray channel;
    qint64 start = 0;
    qint64 stop = 0;
    bool open = false;
    QByteArray title;
    QByteArray detail;
    QByteArray marks;
    QByteArray text;
    QByteArray search;
};

// A listing file as read for the index: its programmes when its grid could be read, else its
// hours' texts in UTF-8 (blocks); or unreadable (then its rows go).
struct ListingRead {
    QString name;
    bool readable = false;
    ListingNameParts parts;
    FileStamp stamp;
    std::vector<std::pair<int, QByteArray>> blocks;
    bool programmesRead = false;
    std::vector<ProgrammeRow> programmes;
    QByteArray texts; // the programmes' texts, one after another
};

// One file of html (the folder's path with its trailing slash).
ListingRead ReadListing(const QString& html, const QString& name);

// Each file read, on a few threads for many files; in the order of names.
std::vector<ListingRead> ReadListings(const QString& htmlFolder, const QStringList& names);
