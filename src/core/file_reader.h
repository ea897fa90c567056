#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/stat.h>

// Reading the files the program takes from places it does not control (the store, a medium, the
// settings file): regular files only, never blocking on a FIFO, never more than a bound.

enum class LinkRule {
    Follow, // a link to a regular file is read as that file
    Refuse  // a link under the name is refused
};

enum class FileProblem {
    None,
    Missing,
    NotRegular, // a folder, FIFO, socket or device
    Link,       // refused by LinkRule::Refuse
    TooLarge,   // over the caller's bound, or grew past it while read
    System      // the system refused the open or a read; error holds errno
};

// An open regular file for reading; the descriptor is closed with the object.
class RegularFile final {
public:
    // Opens path (in the file system's bytes) without blocking, so that a FIFO under the name
    // never waits for a writer, and keeps it only when it is a regular file of at most limit bytes.
    static RegularFile Open(const QByteArray& nativePath, qint64 limit,
                            LinkRule links = LinkRule::Follow);
    static RegularFile Open(const QString& path, qint64 limit, LinkRule links = LinkRule::Follow);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    bool IsOpen() const { return m_descriptor >= 0; }
    int Descriptor() const { return m_descriptor; }
    // What fstat said when it was opened.
    const struct stat& Status() const { return m_status; }
    FileProblem Problem() const { return m_problem; }
    // Why it is not open, or why the last read failed, in Japanese.
    const QString& Reason() const { return m_reason; }

    // Up to size bytes; fewer only at the end of the file. -1 when a read failed (Reason says why).
    qint64 Read(char* data, qint64 size);

private:
    RegularFile() = default;
    void Refuse(FileProblem problem, int error);

    int m_descriptor = -1;
    struct stat m_status {};
    FileProblem m_problem = FileProblem::None;
    QString m_reason;
};

// read(2) into data until size bytes are in or the end of the file, retried when a signal
// interrupts it. -1 on failure, with errno set.
qint64 ReadFully(int descriptor, char* data, qint64 size);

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
