/*
 * Opens regular files through POSIX descriptors and turns each failure into a problem kind with a
 * Japanese reason. Open returns an object that either holds a descriptor or holds none and says
 * why, so callers test IsOpen before reading. Read goes through ReadFully, whose short count lets
 * ReadWholeFileInto recognise the end of the file.
 */
#include "core/posix/file_reader.h"

#include "core/posix/system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace posix {

std::string ProblemText(FileProblem problem, int error) {
    switch (problem) {
    case FileProblem::None:
        return {};
    case FileProblem::NotRegular:
        return "通常のファイルではありません";
    case FileProblem::Link:
        return "シンボリックリンクです";
    case FileProblem::TooLarge:
        return "ファイルが大きすぎます";
    // Both kinds come with an errno value, so they share the system's text below; the other kinds
    // ignore error.
    case FileProblem::Missing:
    case FileProblem::System:
        break;
    }
    return SystemErrorText(error);
}

std::int64_t ReadFully(int descriptor, char* data, std::int64_t size) {
    std::int64_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(descriptor, data + filled, static_cast<size_t>(size - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Bytes already read in this call are not reported; the caller learns only of the
            // failure.
            return -1;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return filled;
}

RegularFile RegularFile::Open(const std::string& path, std::int64_t limit, LinkRule links) {
    RegularFile file;
    // O_NOCTTY keeps a terminal under the name from becoming the controlling one, and O_CLOEXEC
    // keeps the descriptor out of programs started by exec.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == LinkRule::Refuse) {
        flags |= O_NOFOLLOW;
    }
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), flags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            file.Refuse(FileProblem::Missing, error);
        } else if (error == ELOOP && links == LinkRule::Refuse) {
            // O_NOFOLLOW makes open fail with ELOOP on a final link. When links are followed,
            // ELOOP means too many of them and is a System problem.
            file.Refuse(FileProblem::Link, error);
        } else {
            file.Refuse(FileProblem::System, error);
        }
        return file;
    }
    // Stored before the checks, so that Refuse can close it.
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

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_descriptor(other.m_descriptor), m_status(other.m_status), m_problem(other.m_problem),
      m_reason(std::move(other.m_reason)) {
    // Leaves one owner, or both destructors would close the same descriptor.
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

std::int64_t RegularFile::Read(char* data, std::int64_t size) {
    const std::int64_t got = ReadFully(m_descriptor, data, size);
    if (got < 0) {
        // The descriptor stays open here, unlike in Refuse, so IsOpen does not reveal a failed
        // read.
        m_problem = FileProblem::System;
        m_reason = SystemErrorText(errno);
    }
    return got;
}

} // namespace posix
