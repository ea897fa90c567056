#include "lzh/archive_file.h"

#include "lzh/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lzh {
namespace {

// A stretch of an archive read at once on this thread, so that the packed bytes of many small
// members come from one read rather than one read each.
struct ReadAhead {
    std::uint64_t archive = 0; // which ArchiveFile it holds; 0 none
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;
};
thread_local ReadAhead t_readAhead;
constexpr std::size_t kReadAheadSize = std::size_t{1} << 17;

std::string Describe(HeaderResult result) {
    switch (result) {
    case HeaderResult::Truncated:
        return "書庫が途中で切れています";
    case HeaderResult::UnsupportedLevel:
        return "対応していないヘッダーレベルです";
    default:
        return "書庫が壊れています";
    }
}

constexpr std::size_t kHeaderWindow = std::size_t{1} << 16;

// A stretch of the archive read at once, so that the headers of many small members come from
// one read rather than one read each.
struct HeaderWindow {
    std::vector<std::uint8_t> bytes;
    std::uint64_t start = 0;
    std::size_t size = 0;
};

// Whether result can only change with more of the file than size bytes.
bool MightReadOnWith(HeaderResult result) {
    return result != HeaderResult::Member && result != HeaderResult::End &&
           result != HeaderResult::UnsupportedLevel;
}

HeaderResult Located(HeaderResult result, std::uint64_t offset, Member& member, std::size_t& next) {
    if (result == HeaderResult::Member) {
        member.headerOffset += offset;
        member.dataOffset += offset;
        next += offset;
    }
    return result;
}

// Reads the header at offset: from what window holds when it holds the whole header, else from a
// fresh read at offset that grows until the header fits or the file ends.
HeaderResult ReadHeaderAt(const ArchiveFile& archive, std::uint64_t offset, HeaderWindow& window,
                          Member& member, std::size_t& next, int& error) {
    if (offset >= window.start && offset - window.start < window.size) {
        const auto at = static_cast<std::size_t>(offset - window.start);
        const HeaderResult result =
            ReadHeader(window.bytes.data() + at, window.size - at, 0, member, next);
        const bool toEnd = window.start + window.size >= archive.Size();
        if (toEnd || !MightReadOnWith(result)) {
            return Located(result, offset, member, next);
        }
        member = Member();
    }
    for (std::size_t want = kHeaderWindow;; want *= 2) {
        window.bytes.resize(want);
        const ssize_t got = archive.ReadAt(offset, window.bytes.data(), want);
        if (got < 0) {
            error = errno;
            window.size = 0;
            return HeaderResult::Corrupt;
        }
        window.start = offset;
        window.size = static_cast<std::size_t>(got);
        const HeaderResult result = ReadHeader(window.bytes.data(), window.size, 0, member, next);
        if (window.size < want || !MightReadOnWith(result)) {
            return Located(result, offset, member, next);
        }
    }
}

} // namespace

ArchiveFile::~ArchiveFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool ArchiveFile::Open(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        m_error = errno;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        m_error = EINVAL;
        return false;
    }
    m_size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

ssize_t ArchiveFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(m_fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

ssize_t ArchiveFile::ReadNear(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const {
    if (size > kReadAheadSize / 4) {
        return ReadAt(offset, buffer, size);
    }
    ReadAhead& ahead = t_readAhead;
    if (ahead.archive != m_id || offset < ahead.start ||
        offset + size > ahead.start + ahead.bytes.size()) {
        ahead.archive = 0;
        ahead.bytes.resize(kReadAheadSize);
        const ssize_t got = ReadAt(offset, ahead.bytes.data(), kReadAheadSize);
        if (got < 0) {
            ahead.bytes.clear();
            return -1;
        }
        ahead.bytes.resize(static_cast<std::size_t>(got));
        ahead.archive = m_id;
        ahead.start = offset;
    }
    const auto from = static_cast<std::size_t>(offset - ahead.start);
    const std::size_t copied = std::min(size, ahead.bytes.size() - from);
    std::memcpy(buffer, ahead.bytes.data() + from, copied);
    return static_cast<ssize_t>(copied);
}

Catalogue ReadCatalogue(const ArchiveFile& archive) {
    Catalogue catalogue;
    if (archive.Size() == 0) {
        catalogue.fault = "LZH書庫ではありません";
        return catalogue;
    }
    // Room for as many members as the smallest header allows: only what is written takes memory,
    // and the list is never copied while it grows.
    constexpr std::uint64_t kSmallestMember = 24;
    catalogue.members.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(archive.Size() / kSmallestMember, std::uint64_t{1} << 20)));
    HeaderWindow window;
    std::size_t offset = 0;
    for (;;) {
        Member member;
        std::size_t next = 0;
        int error = 0;
        const HeaderResult result = ReadHeaderAt(archive, offset, window, member, next, error);
        if (error != 0) {
            catalogue.fault = "書庫を読み込めません: " + ErrorText(error);
            break;
        }
        if (result == HeaderResult::End) {
            break;
        }
        if (result != HeaderResult::Member) {
            catalogue.fault = catalogue.members.empty() && offset == 0
                                  ? std::string("LZH書庫ではありません")
                                  : Describe(result);
            break;
        }
        if (member.packedSize > archive.Size() - member.dataOffset ||
            member.dataOffset > archive.Size()) {
            catalogue.fault = "書庫が途中で切れています: " + DisplayName(member.name);
            break;
        }
        offset = next;
        catalogue.members.push_back(std::move(member));
    }
    return catalogue;
}

} // namespace lzh
