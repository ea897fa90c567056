#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <sys/stat.h>

// Reading the files the program takes from places it does not control (the store, a medium, the
// settings file): regular files only, never blocking on a FIFO, never more than a bound. Paths are
// in the file system's own bytes, reasons Japanese in UTF-8.
namespace posix {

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
    System      // the system refused the open or a read
};

// The reason shown for problem; error is the errno value behind Missing and System.
std::string ProblemText(FileProblem problem, int error);

// An open regular file for reading; the descriptor is closed with the object.
class RegularFile final {
public:
    // Opens path without blocking, so that a FIFO under the name never waits for a writer, and
    // keeps it only when it is a regular file of at most limit bytes.
    static RegularFile Open(const std::string& path, std::int64_t limit,
                            LinkRule links = LinkRule::Follow);
    // relative (no "." or ".." part, no leading "/") resolved beneath the open folder without
    // following a link anywhere on the way, the file itself included: a link is refused as
    // Problem Link, a name that would leave the folder as Missing.
    static RegularFile OpenBeneath(int folder, const std::string& relative, std::int64_t limit);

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
    // Why it is not open, or why the last read failed.
    const std::string& Reason() const { return m_reason; }

    // Up to size bytes; fewer only at the end of the file. -1 when a read failed (Reason says why).
    std::int64_t Read(char* data, std::int64_t size);

private:
    RegularFile() = default;
    void Refuse(FileProblem problem, int error);
    void Take(int descriptor, std::int64_t limit);

    int m_descriptor = -1;
    struct stat m_status {};
    FileProblem m_problem = FileProblem::None;
    std::string m_reason;
};

// read(2) into data until size bytes are in or the end of the file, retried when a signal
// interrupts it. -1 on failure, with errno set.
std::int64_t ReadFully(int descriptor, char* data, std::int64_t size);

struct WholeFile {
    bool read = false; // the bytes hold the whole file
    FileProblem problem = FileProblem::None;
    std::string reason; // when not read
    struct stat status {};
};

// The whole of a regular file of at most limit bytes, put straight into the caller's bytes (a
// std::string, a std::vector<char> or a QByteArray: anything with resize, data and size).
template <typename Bytes>
WholeFile ReadWholeFileInto(const std::string& path, std::int64_t limit, LinkRule links,
                            Bytes& bytes) {
    using Size = decltype(bytes.size());
    constexpr std::int64_t kGrowthChunk = 64 * 1024;
    RegularFile file = RegularFile::Open(path, limit, links);
    WholeFile result;
    result.status = file.Status();
    if (!file.IsOpen()) {
        result.problem = file.Problem();
        result.reason = file.Reason();
        return result;
    }
    // One byte past the size fstat gave shows a file that grew meanwhile.
    bytes.resize(static_cast<Size>(file.Status().st_size) + 1);
    std::int64_t filled = 0;
    for (;;) {
        const auto room = static_cast<std::int64_t>(bytes.size()) - filled;
        const std::int64_t got = file.Read(bytes.data() + filled, room);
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
        if (got < room) {
            break;
        }
        bytes.resize(static_cast<Size>(std::min(filled + kGrowthChunk, limit + 1)));
    }
    bytes.resize(static_cast<Size>(filled));
    result.read = true;
    return result;
}

} // namespace posix
