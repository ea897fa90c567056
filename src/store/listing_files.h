#pragma once

#include "core/failure_record.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The listing files of a program folder: its html folder, and the image folder beside it.

// What a store operation did. The first failure is kept with its reason; later ones only count.
struct StoreCounts {
    std::uint64_t foldersCreated = 0;
    std::uint64_t filesDeleted = 0;
    std::uint64_t filesKept = 0; // left by the rule: newer, or not a listing name
    std::uint64_t filesGone = 0; // no longer a regular file when the walk reached it
    FailureRecord failures;
};

// Makes a folder where none is; one that cannot be made is noted with its reason.
enum class FolderMade { AlreadyThere, Made, Failed };
FolderMade MakeMissingFolder(const QString& path, FailureRecord& failures);

// Makes html and image in the program folder where they are missing.
StoreCounts CreateStoreFolders(const QString& programFolder);

// The walks delete from html the names given (as listed beforehand), each only while it is still
// a regular file; one that is gone or cannot be deleted is passed over and the walk goes on.
// Listing names dated before firstKept; every other name stays.
StoreCounts DeleteListingsBefore(const QString& programFolder, const QStringList& names,
                                 QDate firstKept);
// Every name, listing or not.
StoreCounts DeleteFiles(const QString& programFolder, const QStringList& names);
