#include "core/atomic_file.h"
#include "lzh/archive.h"
#include "lzh/encoder.h"
#include "lzh/files.h"
#include "lzh/format.h"
#include "lzh/workers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lzh {
namespace {

constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

struct Packed {
    bool failed = false;
    int error = 0;
    bool compressed = false;
    std::uint64_t originalSize = 0;
    std::int64_t modified = 0;
    std::uint16_t crc = 0;
    std::vector<std::uint8_t> data;
};

bool ReadWhole(const std::string& path, Packed& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.error = errno;
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && !S_ISREG(info.st_mode)) {
        errno = EINVAL;
        ok = false;
    }
    if (ok) {
        out.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec);
        out.data.resize(static_cast<std::size_t>(info.st_size));
        std::size_t filled = 0;
        while (ok) {
            if (filled == out.data.size()) {
                out.data.resize(filled + 65536); // the file grew since fstat
            }
            const ssize_t got = ::read(fd, out.data.data() + filled, out.data.size() - filled);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                ok = false;
            } else if (got == 0) {
                break;
            } else {
                filled += static_cast<std::size_t>(got);
            }
        }
        out.data.resize(filled);
    }
    if (!ok) {
        out.error = errno;
    }
    ::close(fd);
    return ok;
}

Packed PackOne(const std::string& path) {
    Packed out;
    if (!ReadWhole(path, out)) {
        out.failed = true;
        return out;
    }
    out.originalSize = out.data.size();
    out.crc = Crc16(0, out.data.data(), out.data.size());
    if (out.data.empty()) {
        return out;
    }
    std::vector<std::uint8_t> packed;
    packed.reserve(out.data.size() / 2);
    if (EncodeLh5(out.data.data(), out.data.size(), out.data.size(), packed)) {
        out.data.swap(packed);
        out.compressed = true;
    }
    return out;
}

class ArchiveWriter {
public:
    bool Open(const QString& target) {
        m_buffer.reserve(kWriteBuffer + 65536);
        m_file.emplace(QFile::encodeName(target), TemporaryStem(), Durability::Flushed);
        return m_file->Open();
    }
    bool Append(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const char*>(data);
        if (m_buffer.size() + size > kWriteBuffer) {
            if (!FlushBuffer()) {
                return false;
            }
            if (size > kWriteBuffer) {
                return m_file->Write(bytes, static_cast<qint64>(size));
            }
        }
        m_buffer.append(bytes, size);
        return true;
    }
    bool Finish() { return FlushBuffer() && m_file->Commit(); }
    const QString& Error() const { return m_file->ErrorString(); }

private:
    bool FlushBuffer() {
        const bool ok = m_file->Write(m_buffer.data(), static_cast<qint64>(m_buffer.size()));
        m_buffer.clear();
        return ok;
    }

    std::optional<AtomicFile> m_file;
    std::string m_buffer;
};

QStringList NamesMatching(const QString& folder, QString pattern, bool& folderFound) {
    const QDir dir(folder);
    folderFound = dir.exists();
    if (pattern == u"*.*") {
        pattern = QStringLiteral("*"); // as the other installations' platform reads it
    }
    return dir.entryList({pattern}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

Report Pack(const QString& archive, const QString& folder, const QString& pattern) {
    Report report;
    const QString archiveName = QFileInfo(archive).fileName();
    bool folderFound = false;
    const QStringList names = NamesMatching(folder, pattern, folderFound);
    if (!folderFound) {
        return Failure(QStringLiteral("フォルダ ") + folder + QStringLiteral(" を読み込めません"));
    }
    std::vector<std::string> paths;
    std::vector<std::string> storedNames;
    for (const QString& name : names) {
        paths.push_back(NativePath(QDir(folder).filePath(name)));
        storedNames.push_back(EncodeName(name));
    }

    ArchiveWriter writer;
    if (!writer.Open(archive)) {
        return Failure(archive + QStringLiteral(" に書き込めません: ") + writer.Error());
    }
    // Members are packed on worker threads and written in order.
    OrderedWorkers<Packed> pipeline(paths.size(), std::thread::hardware_concurrency(),
                                    [&paths](std::size_t i) { return PackOne(paths[i]); });
    std::uint64_t totalOriginal = 0;
    std::uint64_t totalPacked = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Packed& member = pipeline.Wait(i);
        if (member.failed) {
            return Failure(names[static_cast<qsizetype>(i)] +
                               QStringLiteral(" を読み込めません: ") + ErrorText(member.error),
                           report.details);
        }
        const std::string header =
            Level2Header(member.compressed ? "-lh5-" : "-lh0-", storedNames[i], member.data.size(),
                         member.originalSize, member.modified, member.crc);
        if (!writer.Append(header.data(), header.size()) ||
            !writer.Append(member.data.data(), member.data.size())) {
            return Failure(archive + QStringLiteral(" に書き込めません: ") + writer.Error(),
                           report.details);
        }
        totalOriginal += member.originalSize;
        totalPacked += member.data.size();
        report.details +=
            (member.compressed ? QStringLiteral("-lh5- ") : QStringLiteral("-lh0- ")) +
            names[static_cast<qsizetype>(i)] + u'\n';
        pipeline.Done(i);
    }
    pipeline.Stop();
    if (paths.empty()) {
        // Other archivers take a file for an archive only by its first header: an empty one holds
        // a folder entry alone, which extraction passes over.
        const std::string header =
            Level2Header("-lhd-", EncodeName(QFileInfo(archive).completeBaseName()), 0, 0,
                         QDateTime::currentSecsSinceEpoch(), 0);
        if (!writer.Append(header.data(), header.size())) {
            return Failure(archive + QStringLiteral(" に書き込めません: ") + writer.Error());
        }
    }
    const char end = '\0';
    if (!writer.Append(&end, 1) || !writer.Finish()) {
        return Failure(archive + QStringLiteral(" に書き込めません: ") + writer.Error(),
                       report.details);
    }
    report.summary = archiveName + QStringLiteral(": ファイル ") + QString::number(paths.size()) +
                     QStringLiteral(" 個、") + QString::number(totalOriginal) +
                     QStringLiteral(" -> ") + QString::number(totalPacked) +
                     QStringLiteral(" バイト");
    return report;
}

} // namespace lzh
