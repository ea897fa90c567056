/*
 * Writes a file under a temporary name and renames it into place once it is complete, with small
 * helpers for paths, error texts and file modes. The calls go Open, Write, then SetModified and
 * Sync while the descriptor is open, and Commit last, since it closes the file. Whatever is not
 * committed is removed by the destructor.
 */
#include "platform/lzh_files.h"

#include "core/system_error.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lzh {

std::string NativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString ErrorText(int error) {
    return SystemErrorText(error);
}

// umask can only be read by setting it, and it belongs to the whole process. A mask of 022 gives
// 0644.
mode_t NewFileMode() {
    // Read and put back at once; the archiver's threads start after this.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

TemporaryFile::~TemporaryFile() {
    Discard();
}

bool TemporaryFile::Open(const std::string& folder, mode_t mode) {
    std::string name = folder;
    if (name.empty()) {
        name = ".";
    }
    if (name.back() != '/') {
        name += '/';
    }
    name += ".lzh-XXXXXX";
    // mkostemp replaces the six X in name itself, so the real path is known only afterwards.
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    // Recorded before fchmod, so that Discard removes the file if that fails. fchmod is needed
    // because mkostemp creates files as 0600.
    m_path = name;
    if (::fchmod(m_fd, mode) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

bool TemporaryFile::Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_error = errno;
            return false;
        }
        // A write may take only part: 4 of 10 bytes leaves 6 for the next round.
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool TemporaryFile::SetModified(std::int64_t seconds) {
    timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    if (::futimens(m_fd, times) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

bool TemporaryFile::Sync() {
    if (::fsync(m_fd) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

bool TemporaryFile::Close() {
    if (m_fd >= 0) {
        const int result = ::close(m_fd);
        // Forgotten even if close failed, so the descriptor is not closed twice.
        m_fd = -1;
        if (result != 0) {
            m_error = errno;
            return false;
        }
    }
    return true;
}

bool TemporaryFile::Commit(const std::string& target) {
    if (!Close()) {
        return false;
    }
    if (::rename(m_path.c_str(), target.c_str()) != 0) {
        m_error = errno;
        return false;
    }
    // The temporary name is gone; an empty path leaves Discard nothing to unlink.
    m_path.clear();
    return true;
}

void TemporaryFile::Discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        m_path.clear();
    }
}

} // namespace lzh
