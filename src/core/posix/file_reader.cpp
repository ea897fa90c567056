/*
 * Opens regular files, by path or beneath an already open folder, and reads them. Both ways of
 * opening turn a failed open into a FileProblem through Refuse and pass a descriptor they did get
 * to Take, which checks type and size with fstat on the descriptor itself, not on the name. An
 * object therefore keeps its descriptor only when those checks pass, and IsOpen tells whether Read
 * can be used. The object owns the descriptor, hands it over when moved and closes it when
 * destroyed.
 */
#include "core/posix/file_reader.h"

#include "core/posix/system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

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
    case FileProblem::Missing:
    case FileProblem::System:
        break;
    }
    return SystemErrorText(error);
}

// One read may return fewer bytes than asked, so the loop goes on until size is reached or read
// returns 0. With size 10 and reads of 4, 4 and 0 the result is 8. After -1, data may hold bytes
// from earlier reads, but their count is lost.
std::int64_t ReadFully(int descriptor, char* data, std::int64_t size) {
    std::int64_t filled = 0;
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

RegularFile RegularFile::Open(const std::string& path, std::int64_t limit, LinkRule links) {
    RegularFile file;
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
            file.Refuse(FileProblem::Link, error);
        } else {
            // Under LinkRule::Follow, ELOOP lands here too: it then means a circular or overlong
            // chain of links.
            file.Refuse(FileProblem::System, error);
        }
        return file;
    }
    file.Take(descriptor, limit);
    return file;
}

namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Each part of a relative name; nothing when a part is empty, "." or "..".
std::optional<std::vector<std::string>> NameParts(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relative.find('/', start);
        std::string part = relative.substr(start, end == std::string::npos ? end : end - start);
        // A leading, doubled or trailing slash leaves an empty part, so "a//b" is refused while
        // "a/b" gives "a" and "b". Refusing ".." here matters to OpenByParts, which has no
        // RESOLVE_BENEATH to keep it from climbing out of the folder.
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        parts.push_back(std::move(part));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

int OpenAt2(int folder, const std::string& relative) {
    open_how how{};
    how.flags = kReadFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how));
}

// Where openat2 is not to be had (an older kernel, a sandbox that filters it): one part at a
// time, none of them followed if it is a link.
int OpenByParts(int folder, const std::vector<std::string>& parts) {
    int at = folder;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // Folders on the way are opened with O_PATH, which needs no read permission on them; only
        // the last part is opened for reading.
        const int flags =
            last ? kReadFlags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = -1;
        do {
            next = ::openat(at, parts[i].c_str(), flags);
        } while (next < 0 && errno == EINTR);
        // Kept before close, which may overwrite errno. The caller's own folder is left open; only
        // descriptors opened on the way are closed.
        const int error = errno;
        if (at != folder) {
            ::close(at);
        }
        if (next < 0) {
            errno = error;
            return -1;
        }
        at = next;
    }
    return at;
}

} // namespace

RegularFile RegularFile::OpenBeneath(int folder, const std::string& relative, std::int64_t limit) {
    RegularFile file;
    const std::optional<std::vector<std::string>> parts = NameParts(relative);
    if (!parts) {
        file.Refuse(FileProblem::Missing, ENOENT);
        return file;
    }
    int descriptor = -1;
    do {
        // EAGAIN means that a rename or mount change raced with the lookup and the kernel could
        // not vouch for the result, so the lookup is repeated.
        descriptor = OpenAt2(folder, relative);
    } while (descriptor < 0 && (errno == EINTR || errno == EAGAIN));
    if (descriptor < 0 && (errno == ENOSYS || errno == EPERM)) {
        descriptor = OpenByParts(folder, *parts);
    }
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT) {
            file.Refuse(FileProblem::Missing, error);
        } else if (error == ELOOP || error == EXDEV || error == ENOTDIR) {
            // A link on the way or at the end; a folder part that is a file reads the same.
            file.Refuse(error == ENOTDIR ? FileProblem::Missing : FileProblem::Link, error);
        } else {
            file.Refuse(FileProblem::System, error);
        }
        return file;
    }
    file.Take(descriptor, limit);
    return file;
}

void RegularFile::Take(int descriptor, std::int64_t limit) {
    // Stored before the checks, so that Refuse closes it when one of them fails.
    m_descriptor = descriptor;
    if (::fstat(descriptor, &m_status) != 0) {
        Refuse(FileProblem::System, errno);
    } else if (!S_ISREG(m_status.st_mode)) {
        Refuse(FileProblem::NotRegular, 0);
    } else if (m_status.st_size > limit) {
        // A file of exactly limit bytes passes: with limit 100, size 100 is kept and 101 refused.
        Refuse(FileProblem::TooLarge, 0);
    }
    // O_NONBLOCK has no effect on the reads of a regular file; it only kept the open from waiting.
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_descriptor(other.m_descriptor), m_status(other.m_status), m_problem(other.m_problem),
      m_reason(std::move(other.m_reason)) {
    // Otherwise both destructors would close the same number, which might by then belong to
    // another file.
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
        // The descriptor stays open after a failed read, so IsOpen remains true and Problem tells
        // of the failure.
        m_problem = FileProblem::System;
        m_reason = SystemErrorText(errno);
    }
    return got;
}

} // namespace posix
