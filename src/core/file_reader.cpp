/*
 * Passes file reads from Qt's types to the posix reader and its results back; text paths are
 * encoded first and then take the same way as native ones.
 */
#include "core/file_reader.h"

#include <QFile>

RegularFile RegularFile::Open(const QByteArray& nativePath, qint64 limit, LinkRule links) {
    return RegularFile(posix::RegularFile::Open(nativePath.toStdString(), limit, links));
}

RegularFile RegularFile::Open(const QString& path, qint64 limit, LinkRule links) {
    return Open(QFile::encodeName(path), limit, links);
}

FileBytes ReadWholeFile(const QByteArray& nativePath, qint64 limit, LinkRule links) {
    QByteArray bytes;
    const posix::WholeFile file =
        posix::ReadWholeFileInto(nativePath.toStdString(), limit, links, bytes);
    FileBytes result;
    result.problem = file.problem;
    result.reason = QString::fromStdString(file.reason);
    result.status = file.status;
    // Only a complete read hands over the buffer, so bytes has no value after a failure, while
    // problem, reason and status are copied in either case.
    if (file.read) {
        result.bytes = std::move(bytes);
    }
    return result;
}

FileBytes ReadWholeFile(const QString& path, qint64 limit, LinkRule links) {
    return ReadWholeFile(QFile::encodeName(path), limit, links);
}
