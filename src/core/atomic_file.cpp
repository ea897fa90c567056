#include "core/atomic_file.h"

#include "core/system_error.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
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
    QByteArray stem = m_stem;
    if (stem.isEmpty()) {
        stem = kTemporaryPrefix + name + '.';
    }
    stem.prepend(Folder(m_target) + '/');
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const QByteArray candidate =
            stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        // O_EXCL with O_CREAT never opens through a link at the temporary's name.
        const int descriptor = ::open(candidate.constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            m_descriptor = descriptor;
            m_temporary = candidate;
            break;
        }
        if (errno != EEXIST) {
            return Failed();
        }
    }
    if (m_descriptor < 0) {
        return Failed();
    }
    // A file that is replaced keeps its permissions.
    struct stat existing {};
    if (m_stem.isEmpty() && ::lstat(m_target.constData(), &existing) == 0 &&
        S_ISREG(existing.st_mode)) {
        ::fchmod(m_descriptor, existing.st_mode & 07777);
    }
    return true;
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
    const bool closed = ::close(m_descriptor) == 0;
    m_descriptor = -1;
    // The rename replaces whatever stands at the target's name, a link included.
    if (!synced || !closed || ::rename(m_temporary.constData(), m_target.constData()) != 0) {
        Failed();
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
