#include "core/atomic_file.h"

#include "core/system_error.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinkDepth = 40;
constexpr int kNameTries = 100;

QByteArray Folder(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.first(slash);
}

QByteArray BaseName(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

// Follows a chain of links to the file at its end, which need not exist yet.
QByteArray ThroughLinks(QByteArray path) {
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
            return path;
        }
        const QByteArray target(buffer, length);
        path = target.startsWith('/') ? target : Folder(path) + '/' + target;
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

// Gives the open anonymous file descriptor the name path; errno tells why not.
bool LinkAnonymous(int descriptor, const char* path) {
    if (!g_emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(descriptor, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) {
            return true;
        }
        if (errno != ENOENT && errno != EPERM) {
            return false;
        }
        g_emptyPathRefused.store(true, std::memory_order_relaxed);
    }
    char procPath[32];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", descriptor);
    return ::linkat(AT_FDCWD, procPath, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

bool WriteAll(int descriptor, const char* data, qint64 size) {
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

} // namespace

bool IsTemporaryName(QStringView fileName) {
    return fileName.startsWith(QLatin1StringView(kTemporaryPrefix));
}

AtomicFile::AtomicFile(QString path, LinkHandling links, Durability durability)
    : m_path(QFile::encodeName(path)), m_links(links), m_durability(durability) {}

AtomicFile::AtomicFile(QByteArray nativePath, LinkHandling links)
    : m_path(std::move(nativePath)), m_links(links) {}

AtomicFile::AtomicFile(QByteArray nativePath, QByteArray temporaryStem, Durability durability)
    : m_path(std::move(nativePath)), m_links(LinkHandling::ReplaceLink), m_durability(durability),
      m_stem(std::move(temporaryStem)) {}

bool AtomicFile::Failed() {
    m_error = SystemErrorText(errno);
    return false;
}

AtomicFile::~AtomicFile() {
    Cancel();
}

bool AtomicFile::Open() {
    Cancel();
    m_failed = false;
    m_error.clear();
    m_target = m_links == LinkHandling::WriteThroughLink ? ThroughLinks(m_path) : m_path;
    const QByteArray name = BaseName(m_target);
    if (name.isEmpty() || name == "." || name == ".." || name.contains('\0')) {
        m_error = QStringLiteral("ファイル名として使えません");
        return false;
    }
    // A file without a name in the target's folder needs no rename and leaves nothing behind
    // when the process dies; where the file system has none (FAT on a medium), a named temporary.
    if (CanNameAnonymousFiles()) {
        m_descriptor = ::open(Folder(m_target).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    }
    if (m_descriptor < 0 && !OpenNamedTemporary()) {
        return false;
    }
    // A file that is replaced keeps its permissions.
    struct stat existing {};
    if (m_stem.isEmpty() && ::lstat(m_target.constData(), &existing) == 0 &&
        S_ISREG(existing.st_mode)) {
        ::fchmod(m_descriptor, existing.st_mode & 07777);
    }
    return true;
}

QByteArray AtomicFile::TemporaryCandidate() const {
    QByteArray stem = m_stem;
    if (stem.isEmpty()) {
        stem = kTemporaryPrefix + BaseName(m_target) + '.';
    }
    return Folder(m_target) + '/' + stem +
           QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

bool AtomicFile::OpenNamedTemporary() {
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const QByteArray candidate = TemporaryCandidate();
        // O_EXCL with O_CREAT never opens through a link at the temporary's name.
        const int descriptor = ::open(candidate.constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            m_descriptor = descriptor;
            m_temporary = candidate;
            return true;
        }
        if (errno != EEXIST) {
            return Failed();
        }
    }
    return Failed();
}

bool AtomicFile::NameAnonymous() {
    if (LinkAnonymous(m_descriptor, m_target.constData())) {
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    // Something stands at the name: a temporary name first, then the rename replaces it.
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const QByteArray candidate = TemporaryCandidate();
        if (LinkAnonymous(m_descriptor, candidate.constData())) {
            m_temporary = candidate;
            return ::rename(m_temporary.constData(), m_target.constData()) == 0;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool AtomicFile::Write(const char* data, qint64 size) {
    if (m_descriptor < 0 || m_failed) {
        return false;
    }
    m_failed = !WriteAll(m_descriptor, data, size);
    return m_failed ? Failed() : true;
}

bool AtomicFile::Commit(std::optional<QDateTime> modified) {
    if (m_descriptor < 0 || m_failed) {
        Cancel();
        return false;
    }
    if (modified) {
        const qint64 ms = modified->toMSecsSinceEpoch();
        const struct timespec times[2] = {
            {0, UTIME_OMIT},
            {static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1'000'000)}};
        ::futimens(m_descriptor, times);
    }
    const bool synced = m_durability == Durability::Deferred || ::fdatasync(m_descriptor) == 0;
    bool placed = false;
    if (!synced) {
        Failed();
    } else if (m_temporary.isEmpty()) {
        // Named while still open: the file systems that have anonymous files (ext4, XFS, Btrfs,
        // tmpfs) report no write error at close.
        placed = NameAnonymous() || Failed();
        ::close(m_descriptor);
        m_descriptor = -1;
    } else {
        const bool closed = ::close(m_descriptor) == 0;
        m_descriptor = -1;
        // The rename replaces whatever stands at the target's name, a link included.
        placed =
            (closed && ::rename(m_temporary.constData(), m_target.constData()) == 0) || Failed();
    }
    if (!placed) {
        Cancel();
        return false;
    }
    m_temporary.clear();
    return true;
}

void AtomicFile::Cancel() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(m_temporary.constData());
        m_temporary.clear();
    }
}

namespace {

bool WriteWhole(AtomicFile& file, const QByteArray& bytes, QString* reason) {
    if (file.Open() && file.Write(bytes.constData(), bytes.size()) && file.Commit()) {
        return true;
    }
    if (reason != nullptr) {
        *reason = file.ErrorString();
    }
    return false;
}

} // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, LinkHandling links,
                         QString* reason) {
    AtomicFile file(path, links);
    return WriteWhole(file, bytes, reason);
}

bool WriteFileAtomically(const QString& folder, const QByteArray& fileName, const QByteArray& bytes,
                         QString* reason) {
    if (fileName.contains('/')) {
        if (reason != nullptr) {
            *reason = QStringLiteral("ファイル名として使えません");
        }
        return false;
    }
    AtomicFile file(QFile::encodeName(folder) + '/' + fileName);
    return WriteWhole(file, bytes, reason);
}

bool SyncFileSystemOf(const QString& folder) {
    const int descriptor =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = ::syncfs(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

int RemoveStaleTemporaries(const QString& folder, const QDateTime& now,
                           std::chrono::seconds minimumAge) {
    const QByteArray native = QFile::encodeName(folder);
    DIR* directory = ::opendir(native.constData());
    if (directory == nullptr) {
        return 0;
    }
    const qint64 newestRemoved = now.toSecsSinceEpoch() - minimumAge.count();
    int removed = 0;
    constexpr size_t prefixLength = sizeof kTemporaryPrefix - 1;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strncmp(entry->d_name, kTemporaryPrefix, prefixLength) != 0) {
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
