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

constexpr qsizetype kListingNameLength = 15;

bool AllDigits(QStringView text) {
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

void NoteFailure(StoreCounts& counts, const QString& path, int error) {
    ++counts.failures;
    if (counts.firstFailedPath.isEmpty()) {
        counts.firstFailedPath = path;
        counts.firstFailure = SystemErrorText(error);
    }
}

// Unlinks the entry only while it is a regular file; a folder, link or device now standing under
// the name was not what the walk listed.
void DeleteIfRegular(StoreCounts& counts, const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        if (errno == ENOENT) {
            ++counts.filesGone;
        } else {
            NoteFailure(counts, path, errno);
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
        ++counts.filesGone;
    } else {
        NoteFailure(counts, path, errno);
    }
}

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
    if (QFileInfo(path).isDir()) {
        return;
    }
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0777) == 0) {
        ++counts.foldersCreated;
    } else {
        NoteFailure(counts, path, errno);
    }
}

} // namespace

std::optional<QDate> ListingNameDate(const QString& name) {
    if (name.size() != kListingNameLength || !name.endsWith(QLatin1String(".htm"))) {
        return std::nullopt;
    }
    const QStringView digits = QStringView(name).left(11);
    if (!AllDigits(digits)) {
        return std::nullopt;
    }
    const int band = digits.left(1).toInt();
    const int region = digits.mid(1, 2).toInt();
    if (band < 1 || band > kBandCount || region < 1 || region > kRegionCount) {
        return std::nullopt;
    }
    const QDate date(digits.mid(3, 4).toInt(), digits.mid(7, 2).toInt(), digits.mid(9, 2).toInt());
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

bool IsListingName(const QString& name) {
    return ListingNameDate(name).has_value();
}

StoreCounts CreateStoreFolders(const QString& programFolder) {
    StoreCounts counts;
    MakeFolder(counts, HtmlFolder(programFolder));
    MakeFolder(counts, ImageFolder(programFolder));
    return counts;
}

QStringList ListNormalFiles(const QString& programFolder) {
    QStringList names;
    const QDir html(HtmlFolder(programFolder));
    // QDir::Files alone would take a link to a file for a file.
    const QFileInfoList entries =
        html.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A temporary is a write in progress, or what a crash left; never a stored file.
        if (!entry.isSymLink() && entry.isFile() && !IsTemporaryName(entry.fileName())) {
            names.append(entry.fileName());
        }
    }
    return names;
}

StoreCounts DeleteListingsBefore(const QString& programFolder, const QStringList& names,
                                 QDate firstKept) {
    return DeleteWhere(programFolder, names, [firstKept](const QString& name) {
        const std::optional<QDate> date = ListingNameDate(name);
        return date && *date < firstKept;
    });
}

StoreCounts DeleteFiles(const QString& programFolder, const QStringList& names) {
    return DeleteWhere(programFolder, names, [](const QString&) { return true; });
}
