/*
 * Puts Qt types around the posix functions: the folder goes in using the file system's encoding,
 * and names come back decoded as UTF-8.
 */
#include "core/plain_files.h"

#include "core/posix/plain_files.h"

#include <QFile>

bool IsPlainFileName(const QString& name) {
    return posix::IsPlainFileName(name.toStdString());
}

QStringList PlainFilesIn(const QString& folder, bool* folderRead) {
    QStringList names;
    for (const std::string& name :
         posix::PlainFilesIn(QFile::encodeName(folder).toStdString(), folderRead)) {
        names.append(QString::fromStdString(name));
    }
    return names;
}
