#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The listing files of a program folder: its html folder, and the image folder beside it.

// The date of a listing name: exactly the 15 characters that ListingFileName writes (band digit
// 1-4, region 01-47, a valid date, ".htm"). Anything else is no listing, whatever digits it holds.
std::optional<QDate> ListingNameDate(const QString& name);
bool IsListingName(const QString& name);

// What a store operation did. The first failure is kept with its reason; later ones only count.
struct StoreCounts {
    std::uint64_t foldersCreated = 0;
    std::uint64_t filesDeleted = 0;
    std::uint64_t filesKept = 0; // left by the rule: newer, or not a listing name
    std::uint64_t filesGone = 0; // no longer a regular file when the walk reached it
    std::uint64_t failures = 0;
    QString firstFailedPath;
    QString firstFailure;

    bool Failed() const { return failures != 0; }
};

// Makes html and image in the program folder where they are missing.
StoreCounts CreateStoreFolders(const QString& programFolder);

// The names of the regular files in html (no folders, links, devices, hidden files or the
// program's temporaries), in name order; nothing when the folder is missing.
QStringList ListNormalFiles(const QString& programFolder);

// The walks delete from html the names given (as listed beforehand), each only while it is still
// a regular file; one that is gone or cannot be deleted is passed over and the walk goes on.
// Listing names dated before firstKept; every other name stays.
StoreCounts DeleteListingsBefore(const QString& programFolder, const QStringList& names,
                                 QDate firstKept);
// Every name, listing or not.
StoreCounts DeleteFiles(const QString& programFolder, const QStringList& names);
