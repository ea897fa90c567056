#pragma once

#include "lzh/format.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// An archive on disk as the commands read it: its bytes with pread, and its members' headers.
namespace lzh {

// The archive, read with pread: a file cut short while it is read gives a read error, where a
// mapping would take the whole process down with SIGBUS.
class ArchiveFile final {
public:
    ArchiveFile() : m_id(++s_opened) {}
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    ~ArchiveFile();

    // False with Error() set when path is no regular file that can be read.
    bool Open(const std::string& path);

    // Reads size bytes at offset, fewer only where the file ends; -1 with errno on a failure.
    // Safe on several threads at once.
    ssize_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const;

    // As ReadAt; a small read is served from this thread's read-ahead, refilled from offset
    // when it does not hold the bytes.
    ssize_t ReadNear(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const;

    // The size when it was opened.
    std::uint64_t Size() const { return m_size; }
    int Error() const { return m_error; }

private:
    static inline std::atomic<std::uint64_t> s_opened{0};

    std::uint64_t m_id;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    int m_error = 0;
};

// The members up to the first fault, and the fault if there is one.
struct Catalogue {
    std::vector<Member> members;
    std::string fault; // empty when the archive reads to its end
};

Catalogue ReadCatalogue(const ArchiveFile& archive);

// Where a member's header and data end in its archive.
inline std::uint64_t MemberEnd(const Member& member) {
    return member.dataOffset + member.packedSize;
}

} // namespace lzh
