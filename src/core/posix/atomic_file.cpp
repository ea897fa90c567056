/*
 * Replaces a file as a whole: the bytes go into a temporary in the target's folder, which gets the
 * target's name only in Commit. Open chooses between a file without a name and a named temporary,
 * and m_temporary tells the later steps which it was: empty means there is no temporary name to
 * rename or remove. The order is Open, then Write or WriteAt, then Commit; Cancel, which the
 * destructor also calls, drops whatever was not committed. A failed write is remembered, so that
 * Commit refuses a file with a part missing. The functions at the end wrap this for one call,
 * flush a whole file system and clear out temporaries left behind.
 */
#include "core/posix/atomic_file.h"

#include "core/posix/system_error.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix {
namespace {

// Bounds the walk, so links that lead in a circle cannot hold it forever.
constexpr int kMaxLinkDepth = 40;
constexpr int kNameTries = 100;

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

// A path that ends in a slash gives an empty name, which Open refuses.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of links to the file at its end, which need not exist yet.
std::string ThroughLinks(std::string path) {
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat info {};
        // A path that does not exist ends the chain as well, so a link to a missing file gets that
        // file created where it points.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
        // readlink cuts a long target without saying so; a completely filled buffer may be such a
        // cut, so the link is not followed.
        if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
            return path;
        }
        const std::string target(buffer, static_cast<std::size_t>(length));
        if (target.front() == '/') {
            path = target;
        } else {
            // A relative target counts from the link's own folder: "/a/link" to "../b/f" becomes
            // "/a/../b/f". The ".." is left for the kernel to resolve, since the folder before it
            // may be a link too.
            std::string joined = Folder(path);
            joined += '/';
            joined += target;
            path = std::move(joined);
        }
    }
    return path;
}

// Whether a file opened without a name can be given one: through /proc/self/fd, where
// linkat(AT_EMPTY_PATH) is not allowed to an ordinary user (kernels before 6.10). Without /proc,
// every file gets a named temporary.
bool CanNameAnonymousFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Set once linkat(AT_EMPTY_PATH) was refused, so that it is not tried for every file.
std::atomic<bool> g_emptyPathRefused{false};

// Gives the open anonymous file descriptor the name path in folder; errno tells why not.
bool LinkAnonymous(int descriptor, int folder, const char* path) {
    // Relaxed order is enough: the flag guards no other data, and a thread that sees it late only
    // makes one more refused call.
    if (!g_emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(descriptor, "", folder, path, AT_EMPTY_PATH) == 0) {
            return true;
        }
        // Only these two errors lead on to the way through /proc. Any other, above all EEXIST, is
        // the answer NameAnonymous needs to find in errno.
        if (errno != ENOENT && errno != EPERM) {
            return false;
        }
        g_emptyPathRefused.store(true, std::memory_order_relaxed);
    }
    char procPath[32];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", descriptor);
    // The /proc entry is itself a link; without AT_SYMLINK_FOLLOW the call would try to link that
    // entry and not the open file.
    return ::linkat(AT_FDCWD, procPath, folder, path, AT_SYMLINK_FOLLOW) == 0;
}

// write may take only part of the bytes: if 4 of 10 are taken, the next round offers the remaining
// 6. A size of 0 succeeds without a call.
bool WriteAll(int descriptor, const char* data, std::int64_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The random part of a temporary's name: a 32-bit number in base 36.
std::string RandomPart() {
    // One generator for each thread, so no lock is needed. The names need not be hard to guess:
    // two equal ones are told apart by the EEXIST of the call that creates the file.
    thread_local std::mt19937 generator = [] {
        std::uint32_t seed = 0;
        if (::getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
            seed = static_cast<std::uint32_t>(::getpid()) ^
                   static_cast<std::uint32_t>(std::time(nullptr));
        }
        return std::mt19937(seed);
    }();
    std::uint32_t value = static_cast<std::uint32_t>(generator());
    // Seven digits are enough for any 32-bit number, as 36 to the sixth is about 2.18 billion and
    // 2 to the 32nd about 4.29 billion.
    char digits[8];
    std::size_t length = 0;
    do {
        digits[length++] = "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
        value /= 36;
    } while (value != 0);
    // The digits were produced lowest first, so they are read backwards: 46 is stored as "a1" and
    // returned as "1a".
    return std::string(std::make_reverse_iterator(digits + length),
                       std::make_reverse_iterator(digits));
}

} // namespace

AtomicFile::AtomicFile(std::string path, LinkHandling links, Durability durability)
    : m_path(std::move(path)), m_folder(AT_FDCWD), m_links(links), m_durability(durability) {}

// A stem of the caller's own also means that the new file does not take over the permissions of
// the one it replaces; see Open.
AtomicFile::AtomicFile(std::string path, std::string temporaryStem, Durability durability)
    : m_path(std::move(path)), m_folder(AT_FDCWD), m_links(LinkHandling::ReplaceLink),
      m_durability(durability), m_stem(std::move(temporaryStem)) {}

// The name and its temporary are looked up relative to the folder's descriptor, which must stay
// open until Commit or Cancel is done.
AtomicFile::AtomicFile(int folder, std::string name, std::string temporaryStem,
                       Durability durability)
    : m_path(std::move(name)), m_folder(folder), m_links(LinkHandling::ReplaceLink),
      m_durability(durability), m_stem(std::move(temporaryStem)) {
    if (m_path.find('/') != std::string::npos) {
        m_path.clear(); // refused at Open: the name must stay in the folder
    }
}

// Reads errno, so it must come directly after the call that failed. It returns false so that it
// can end a condition with ||.
bool AtomicFile::Failed() {
    m_error = SystemErrorText(errno);
    return false;
}

AtomicFile::~AtomicFile() {
    Cancel();
}

bool AtomicFile::Open() {
    // Drops an unfinished earlier round, so one object can be opened again.
    Cancel();
    m_failed = false;
    m_error.clear();
    m_target = m_links == LinkHandling::WriteThroughLink ? ThroughLinks(m_path) : m_path;
    const std::string name = BaseName(m_target);
    // The system calls take the name only up to a NUL, so a name containing one would write to a
    // different file.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
        m_error = kUnusableName;
        return false;
    }
    // A file without a name in the target's folder needs no rename and leaves nothing behind
    // when the process dies; where the file system has none (FAT on a medium), a named temporary.
    if (CanNameAnonymousFiles()) {
        m_descriptor =
            ::openat(m_folder, Folder(m_target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    }
    // Any failure of the nameless way leads to the named one, whose error is the one reported, for
    // instance when the folder is missing.
    if (m_descriptor < 0 && !OpenNamedTemporary()) {
        return false;
    }
    // A file that is replaced keeps its permissions.
    struct stat existing {};
    // A link at the name is not followed, so its target's permissions are not taken. The mask
    // drops the file type: 0100600 becomes 0600. A refused fchmod does not stop the write.
    if (m_stem.empty() &&
        ::fstatat(m_folder, m_target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(existing.st_mode)) {
        ::fchmod(m_descriptor, existing.st_mode & 07777);
    }
    return true;
}

// The temporary lies in the target's own folder because a rename cannot cross file systems.
// RemoveStaleTemporaries finds only names that begin with kTemporaryPrefix, so a stem of the
// caller's own needs that beginning to be swept up.
std::string AtomicFile::TemporaryCandidate() const {
    const std::string stem = m_stem.empty() ? kTemporaryPrefix + BaseName(m_target) + '.' : m_stem;
    return Folder(m_target) + '/' + stem + RandomPart();
}

bool AtomicFile::OpenNamedTemporary() {
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const std::string candidate = TemporaryCandidate();
        // O_EXCL with O_CREAT never opens through a link at the temporary's name.
        const int descriptor = ::openat(m_folder, candidate.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            m_descriptor = descriptor;
            m_temporary = candidate;
            return true;
        }
        // Only a name already taken is worth another try; a full disk or a missing permission
        // would fail for every name.
        if (errno != EEXIST) {
            return Failed();
        }
    }
    return Failed();
}

bool AtomicFile::NameAnonymous() {
    // linkat never replaces a file, so this succeeds only when the target's name is free.
    if (LinkAnonymous(m_descriptor, m_folder, m_target.c_str())) {
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    // Something stands at the name: a temporary name first, then the rename replaces it.
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const std::string candidate = TemporaryCandidate();
        if (LinkAnonymous(m_descriptor, m_folder, candidate.c_str())) {
            // Noted before the rename, so that Cancel removes the temporary name if the rename
            // fails.
            m_temporary = candidate;
            return ::renameat(m_folder, m_temporary.c_str(), m_folder, m_target.c_str()) == 0;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool AtomicFile::Write(const char* data, std::int64_t size) {
    // Once a write has failed, later ones are refused without touching m_error, so the first
    // reason is the one kept.
    if (m_descriptor < 0 || m_failed) {
        return false;
    }
    m_failed = !WriteAll(m_descriptor, data, size);
    return m_failed ? Failed() : true;
}

// pwrite leaves the position that Write continues from unchanged, so the two can be mixed. A gap
// left between written parts reads as zero bytes.
bool AtomicFile::WriteAt(const char* data, std::int64_t size, std::int64_t offset) {
    if (m_descriptor < 0 || m_failed) {
        return false;
    }
    while (size > 0) {
        const ssize_t written =
            ::pwrite(m_descriptor, data, static_cast<size_t>(size), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_failed = true;
            return Failed();
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

// To be called after the last write, since each write sets the time anew. The access time is left
// alone, and a failure here does not make Commit refuse the file.
bool AtomicFile::SetModified(const struct timespec& modified) {
    if (m_descriptor < 0 || m_failed) {
        return false;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    return ::futimens(m_descriptor, times) == 0 || Failed();
}

bool AtomicFile::Commit(std::optional<struct timespec> modified) {
    if (m_descriptor < 0 || m_failed) {
        Cancel();
        return false;
    }
    if (modified) {
        SetModified(*modified);
    }
    // The content is flushed before it gets the name; otherwise a power cut could leave the new
    // name on a file whose bytes never reached the disk. With Deferred the caller does without
    // this, and SyncFileSystemOf can flush many files at once.
    const bool synced = m_durability == Durability::Deferred || ::fdatasync(m_descriptor) == 0;
    bool placed = false;
    if (!synced) {
        Failed();
    } else if (m_temporary.empty()) {
        // Named while still open: the file systems that have anonymous files (ext4, XFS, Btrfs,
        // tmpfs) report no write error at close.
        placed = NameAnonymous() || Failed();
        ::close(m_descriptor);
        m_descriptor = -1;
    } else {
        // Some file systems report a failed write only at close, so the rename waits for its
        // result.
        const bool closed = ::close(m_descriptor) == 0;
        // Cleared even when close fails: the number may already belong to another open file, which
        // Cancel would then close.
        m_descriptor = -1;
        // The rename replaces whatever stands at the target's name, a link included.
        placed = (closed &&
                  ::renameat(m_folder, m_temporary.c_str(), m_folder, m_target.c_str()) == 0) ||
                 Failed();
    }
    if (!placed) {
        Cancel();
        return false;
    }
    // The temporary name no longer exists; if it were kept, the destructor would remove whatever
    // had taken that name since.
    m_temporary.clear();
    return true;
}

// May be called at any time and repeatedly. A file without a name vanishes when its descriptor
// closes; only a named temporary has to be removed.
void AtomicFile::Cancel() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_temporary.empty()) {
        ::unlinkat(m_folder, m_temporary.c_str(), 0);
        m_temporary.clear();
    }
}

namespace {

// Stops at the first step that fails and fills reason only then; the caller's AtomicFile cleans up
// when it goes out of scope.
bool WriteWhole(AtomicFile& file, std::string_view bytes, std::string* reason) {
    if (file.Open() && file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size())) &&
        file.Commit()) {
        return true;
    }
    if (reason != nullptr) {
        *reason = file.ErrorString();
    }
    return false;
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, LinkHandling links,
                         std::string* reason, Durability durability) {
    AtomicFile file(path, links, durability);
    return WriteWhole(file, bytes, reason);
}

bool WriteFileAtomically(const std::string& folder, std::string_view fileName,
                         std::string_view bytes, std::string* reason, Durability durability) {
    // Keeps the file in the given folder; "." and ".." contain no slash and are refused by Open.
    if (fileName.find('/') != std::string_view::npos) {
        if (reason != nullptr) {
            *reason = kUnusableName;
        }
        return false;
    }
    AtomicFile file(folder + '/' + std::string(fileName), LinkHandling::ReplaceLink, durability);
    return WriteWhole(file, bytes, reason);
}

// Flushes everything pending on the file system that holds the folder, not just the folder's own
// files.
bool SyncFileSystemOf(const std::string& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = ::syncfs(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

// Returns how many files were removed; 0 also when the folder cannot be opened.
int RemoveStaleTemporaries(const std::string& folder, std::int64_t now,
                           std::chrono::seconds minimumAge, std::string_view stem) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return 0;
    }
    // The age spares temporaries that another process may still be writing. With now 10000 and an
    // age of 3600 seconds the limit is 6400: a file changed at 6399 goes, one changed at 6400
    // stays.
    const std::int64_t newestRemoved = now - minimumAge.count();
    int removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        // Both beginnings must match, so even an empty stem cannot reach files that are not
        // temporaries.
        if (!std::string_view(entry->d_name).starts_with(stem) ||
            !std::string_view(entry->d_name).starts_with(kTemporaryPrefix)) {
            continue;
        }
        struct stat info {};
        // Only our own regular files; a link or folder of that name is not ours to remove.
        if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_mtim.tv_sec >= newestRemoved) {
            continue;
        }
        if (::unlinkat(::dirfd(directory), entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(directory);
    return removed;
}

} // namespace posix
