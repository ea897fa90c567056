#include "core/file_reader.h"

#include "core/system_error.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kGrowthChunk = 64 * 1024;

QString ProblemText(FileProblem problem, int error) {
    switch (problem) {
    case FileProblem::None:
        return {};
    case FileProblem::NotRegular:
        return QStringLiteral("通常のファイルではありません");
    case FileProblem::Link:
        return QStringLiteral("シンボリックリンクです");
    case FileProblem::TooLarge:
        return QStringLiteral("ファイルが大きすぎます");
    case FileProblem::Missing:
    case FileProblem::System:
        break;
    }
    return SystemErrorText(error);
}

} // namespace

qint64 ReadFully(int descriptor, char* data, qint64 size) {
    qint64 filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(descriptor, data + filled, static_cast<size_t>(size - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return filled;
}

RegularFile RegularFile::Open(const QByteArray& nativePath, qint64 limit, LinkRule links) {
    RegularFile file;
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == LinkRule::Refuse) {
        flags |= O_NOFOLLOW;
    }
    int descriptor = -1;
    do {
        descriptor = ::open(nativePath.constData(), flags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            file.Refuse(FileProblem::Missing, error);
        } else if (error == ELOOP && links == LinkRule::Refuse) {
            file.Refuse(FileProblem::Link, error);
        } else {
            file.Refuse(FileProblem::System, error);
        }
        return file;
    }
    file.m_descriptor = descriptor;
    if (::fstat(descriptor, &file.m_status) != 0) {
        file.Refuse(FileProblem::System, errno);
    } else if (!S_ISREG(file.m_status.st_mode)) {
        file.Refuse(FileProblem::NotRegular, 0);
    } else if (file.m_status.st_size > limit) {
        file.Refuse(FileProblem::TooLarge, 0);
    }
    // O_NONBLOCK has no effect on the reads of a regular file; it only kept the open from waiting.
    return file;
}

RegularFile RegularFile::Open(const QString& path, qint64 limit, LinkRule links) {
    return Open(QFile::encodeName(path), limit, links);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_descriptor(other.m_descriptor), m_status(other.m_status), m_problem(other.m_problem),
      m_reason(std::move(other.m_reason)) {
    other.m_descriptor = -1;
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
        m_descriptor = other.m_descriptor;
        m_status = other.m_status;
        m_problem = other.m_problem;
        m_reason = std::move(other.m_reason);
        other.m_descriptor = -1;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

void RegularFile::Refuse(FileProblem problem, int error) {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    m_problem = problem;
    m_reason = ProblemText(problem, error);
}

qint64 RegularFile::Read(char* data, qint64 size) {
    const qint64 got = ReadFully(m_descriptor, data, size);
    if (got < 0) {
        m_problem = FileProblem::System;
        m_reason = SystemErrorText(errno);
    }
    return got;
}

FileBytes ReadWholeFile(const QByteArray& nativePath, qint64 limit, LinkRule links) {
    RegularFile file = RegularFile::Open(nativePath, limit, links);
    FileBytes result;
    result.status = file.Status();
    if (!file.IsOpen()) {
        result.problem = file.Problem();
        result.reason = file.Reason();
        return result;
    }
    // One byte past the size fstat gave shows a file that grew meanwhile.
    QByteArray bytes(static_cast<qsizetype>(file.Status().st_size) + 1, Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        const qint64 got = file.Read(bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            result.problem = file.Problem();
            result.reason = file.Reason();
            return result;
        }
        filled += got;
        if (filled > limit) {
            result.problem = FileProblem::TooLarge;
            result.reason = ProblemText(FileProblem::TooLarge, 0);
            return result;
        }
        if (filled < bytes.size()) {
            break;
        }
        bytes.resize(static_cast<qsizetype>(std::min(filled + kGrowthChunk, limit + 1)));
    }
    bytes.truncate(static_cast<qsizetype>(filled));
    result.bytes = std::move(bytes);
    return result;
}

FileBytes ReadWholeFile(const QString& path, qint64 limit, LinkRule links) {
    return ReadWholeFile(QFile::encodeName(path), limit, links);
}
