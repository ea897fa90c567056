#include "core/plain_files.h"

#include <QFile>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsRegularEntry(int folder, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_REG;
    }
    // Some file systems do not say; lstat's view never follows a link.
    struct stat status {};
    return ::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

} // namespace

bool IsPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

QStringList PlainFilesIn(const QString& folder, bool* folderRead) {
    QStringList names;
    DIR* stream = ::opendir(QFile::encodeName(folder).constData());
    if (folderRead != nullptr) {
        *folderRead = stream != nullptr;
    }
    if (stream == nullptr) {
        return names;
    }
    const int descriptor = ::dirfd(stream);
    while (const dirent* entry = ::readdir(stream)) {
        if (entry->d_name[0] == '.' || !IsRegularEntry(descriptor, *entry)) {
            continue;
        }
        const QByteArray raw(entry->d_name);
        const QString name = QFile::decodeName(raw);
        // A name that is no valid text could not be opened again by its decoded form.
        if (IsPlainFileName(name) && QFile::encodeName(name) == raw) {
            names.append(name);
        }
    }
    ::closedir(stream);
    std::sort(names.begin(), names.end());
    return names;
}
