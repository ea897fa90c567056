/*
 * Creates the store's folders and deletes listing files, counting what happened instead of
 * stopping at the first problem. Both deletions go through DeleteWhere with their own rule, and
 * each name ends in exactly one place: kept, deleted, gone or noted as a failure.
 */
#include "store/listing_files.h"

#include "core/atomic_file.h"
#include "core/catalogue.h"
#include "core/program_context.h"
#include "core/system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unlinks the entry only while it is a regular file; a folder, link or device now standing under
// the name was not what the walk listed.
void DeleteIfRegular(StoreCounts& counts, const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // lstat looks at the entry itself, so a link is not judged by the file it points to.
    if (::lstat(native.constData(), &status) != 0) {
        if (errno == ENOENT) {
            ++counts.filesGone;
        } else {
            counts.failures.Note(path, SystemErrorText(errno));
        }
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        ++counts.filesGone;
        return;
    }
    if (::unlink(native.constData()) == 0) {
        ++counts.filesDeleted;
    } else if (errno == ENOENT) {
        // It vanished between lstat and unlink, which is no failure.
        ++counts.filesGone;
    } else {
        counts.failures.Note(path, SystemErrorText(errno));
    }
}

// The rule is asked last, after the name is known to be a plain one; names refused for their form
// count as kept.
template <typename Rule>
StoreCounts DeleteWhere(const QString& programFolder, const QStringList& names, Rule deletes) {
    StoreCounts counts;
    const QString html = HtmlFolder(programFolder) + QLatin1Char('/');
    for (const QString& name : names) {
        // A name is only ever a file in html, never a path elsewhere.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
            name == QLatin1String("..") || !deletes(name)) {
            ++counts.filesKept;
            continue;
        }
        DeleteIfRegular(counts, html + name);
    }
    return counts;
}

void MakeFolder(StoreCounts& counts, const QString& path) {
    if (MakeMissingFolder(path, counts.failures) == FolderMade::Made) {
        ++counts.foldersCreated;
    }
}

} // namespace

// Makes one level only, so the parent must exist. A link to a folder counts as already there,
// while a file under that name makes mkdir fail and is noted.
FolderMade MakeMissingFolder(const QString& path, FailureRecord& failures) {
    if (QFileInfo(path).isDir()) {
        return FolderMade::AlreadyThere;
    }
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        failures.Note(path, SystemErrorText(errno));
        return FolderMade::Failed;
    }
    return FolderMade::Made;
}

StoreCounts CreateStoreFolders(const QString& programFolder) {
    StoreCounts counts;
    MakeFolder(counts, HtmlFolder(programFolder));
    MakeFolder(counts, ImageFolder(programFolder));
    return counts;
}

StoreCounts DeleteListingsBefore(const QString& programFolder, const QStringList& names,
                                 QDate firstKept) {
    // A name without a readable date is kept. With firstKept on 10 May, a listing of the 9th goes
    // and one of the 10th stays.
    return DeleteWhere(programFolder, names, [firstKept](const QString& name) {
        const std::optional<QDate> date = ListingFileDate(name);
        return date && *date < firstKept;
    });
}

StoreCounts DeleteFiles(const QString& programFolder, const QStringList& names) {
    return DeleteWhere(programFolder, names, [](const QString&) { return true; });
}
