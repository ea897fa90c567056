/*
 * Asks the file system about a path, following links, so a dangling link gives 0, as does an empty
 * path.
 */
#include "core/modsearchfile.h"

#include <QFileInfo>

std::int32_t FileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path) ? 1 : 0;
}

std::int32_t IsRegularFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile() ? 1 : 0;
}
