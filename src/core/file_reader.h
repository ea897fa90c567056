#pragma once

#include "core/posix/file_reader.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/stat.h>

// Reading the files the program takes from places it does not control (the store, a medium, the
// settings file): regular files only, never blocking on a FIFO, never more than a bound. The work
// is done in core/posix/file_reader.h; these take and give Qt's types.

using posix::FileProblem;
using posix::LinkRule;
using posix::ReadFully;

// An open regular file for reading; the descriptor is closed with the object.
class RegularFile final {
public:
    static RegularFile Open(const QByteArray& nativePath, qint64 limit,
                            LinkRule links = LinkRule::Follow);
    static RegularFile Open(const QString& path, qint64 limit, LinkRule links = LinkRule::Follow);

    bool IsOpen() const { return m_file.IsOpen(); }
    int Descriptor() const { return m_file.Descriptor(); }
    // What fstat said when it was opened.
    const struct stat& Status() const { return m_file.Status(); }
    FileProblem Problem() const { return m_file.Problem(); }
    // Why it is not open, or why the last read failed, in Japanese.
    QString Reason() const { return QString::fromStdString(m_file.Reason()); }

    // Up to size bytes; fewer only at the end of the file. -1 when a read failed (Reason says why).
    qint64 Read(char* data, qint64 size) { return m_file.Read(data, size); }

private:
    explicit RegularFile(posix::RegularFile file) : m_file(std::move(file)) {}

    posix::RegularFile m_file;
};

struct FileBytes {
    std::optional<QByteArray> bytes; // the whole file, when it could be read
    FileProblem problem = FileProblem::None;
    QString reason; // in Japanese, when not read
    struct stat status {};
};

// The whole of a regular file of at most limit bytes, or why not.
FileBytes ReadWholeFile(const QByteArray& nativePath, qint64 limit,
                        LinkRule links = LinkRule::Follow);
FileBytes ReadWholeFile(const QString& path, qint64 limit, LinkRule links = LinkRule::Follow);
