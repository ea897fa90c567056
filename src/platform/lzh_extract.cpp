#include "core/atomic_file.h"
#include "platform/lzh_archive.h"
#include "platform/lzh_decoder.h"
#include "platform/lzh_files.h"
#include "platform/lzh_format.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lzh {
namespace {

// The archive's bytes, mapped read-only.
class MappedArchive {
public:
    MappedArchive() = default;
    MappedArchive(const MappedArchive&) = delete;
    MappedArchive& operator=(const MappedArchive&) = delete;
    ~MappedArchive() {
        if (m_data != nullptr) {
            ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
        }
    }

    bool Open(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            m_error = errno;
            return false;
        }
        struct stat info {};
        bool ok = ::fstat(fd, &info) == 0;
        if (ok && !S_ISREG(info.st_mode)) {
            errno = EINVAL;
            ok = false;
        }
        if (ok && info.st_size > 0) {
            m_size = static_cast<std::size_t>(info.st_size);
            void* map = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map == MAP_FAILED) {
                ok = false;
                m_size = 0;
            } else {
                m_data = static_cast<const std::uint8_t*>(map);
            }
        }
        if (!ok) {
            m_error = errno;
        }
        ::close(fd);
        return ok;
    }
    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    int Error() const { return m_error; }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    int m_error = 0;
};

// The members up to the first fault, and the fault if there is one.
struct Catalogue {
    std::vector<Member> members;
    QString fault; // empty when the archive reads to its end
};

QString Describe(HeaderResult result) {
    switch (result) {
    case HeaderResult::Truncated:
        return QStringLiteral("書庫が途中で切れています");
    case HeaderResult::UnsupportedLevel:
        return QStringLiteral("対応していないヘッダーレベルです");
    default:
        return QStringLiteral("書庫が壊れています");
    }
}

Catalogue ReadCatalogue(const MappedArchive& archive) {
    Catalogue catalogue;
    if (archive.Size() == 0) {
        catalogue.fault = QStringLiteral("LZH書庫ではありません");
        return catalogue;
    }
    std::size_t offset = 0;
    for (;;) {
        Member member;
        std::size_t next = 0;
        const HeaderResult result =
            ReadHeader(archive.Data(), archive.Size(), offset, member, next);
        if (result == HeaderResult::End) {
            break;
        }
        if (result != HeaderResult::Member) {
            catalogue.fault = catalogue.members.empty() && offset == 0
                                  ? QStringLiteral("LZH書庫ではありません")
                                  : Describe(result);
            break;
        }
        if (member.packedSize > archive.Size() - member.dataOffset ||
            member.dataOffset > archive.Size()) {
            catalogue.fault =
                QStringLiteral("書庫が途中で切れています: ") + DisplayName(member.name);
            break;
        }
        offset = next;
        catalogue.members.push_back(std::move(member));
    }
    return catalogue;
}

bool IsFile(const Member& member) {
    return member.method != Method::Directory && !member.isDirectory && !member.isLink;
}

class CrcSink : public DecodeSink {
public:
    explicit CrcSink(AtomicFile* file) : m_file(file) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        m_crc = Crc16(m_crc, data, size);
        m_size += size;
        return m_file == nullptr ||
               m_file->Write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    std::uint16_t Crc() const { return m_crc; }
    std::uint64_t Size() const { return m_size; }

private:
    AtomicFile* m_file;
    std::uint16_t m_crc = 0;
    std::uint64_t m_size = 0;
};

struct Outcome {
    bool ready = false;
    QString failure; // empty when the member checked out
    std::unique_ptr<AtomicFile> file;
};

// Decodes one member into file (or nowhere, for a test) and checks its size and CRC.
QString Unpack(const MappedArchive& archive, const Member& member, AtomicFile* file) {
    CrcSink sink(file);
    const std::uint8_t* packed = archive.Data() + member.dataOffset;
    if (member.method == Method::Stored) {
        if (member.packedSize != member.originalSize) {
            return QStringLiteral("書庫が壊れています");
        }
        if (!sink.Write(packed, member.packedSize)) {
            return QStringLiteral("書き込めません: ") + file->ErrorString();
        }
    } else {
        switch (Decode(DictionaryBits(member.method), packed, member.packedSize,
                       member.originalSize, sink)) {
        case DecodeResult::Ok:
            break;
        case DecodeResult::Corrupt:
            return QStringLiteral("書庫が壊れています");
        case DecodeResult::Stopped:
            return QStringLiteral("書き込めません: ") + file->ErrorString();
        }
    }
    if (sink.Size() != member.originalSize || (member.hasCrc && sink.Crc() != member.crc)) {
        return QStringLiteral("CRCが合いません");
    }
    return {};
}

constexpr unsigned kWritersAtOnce = 4;

// Members are decoded on worker threads, each into a temporary beside its target (targets[i]
// for members[i]; none when only checking); the caller takes them in archive order.
class Unpacker {
public:
    Unpacker(const MappedArchive& archive, const std::vector<const Member*>& members,
             const std::vector<QByteArray>* targets)
        : m_archive(archive), m_members(members), m_targets(targets), m_outcomes(members.size()) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // Files created at once in one folder: more only wait for the folder's lock.
        const std::size_t writers = m_targets ? std::min(cores, kWritersAtOnce) : cores;
        const std::size_t count = std::min<std::size_t>(writers, members.size());
        m_ahead = std::max<std::size_t>(4 * count, 8);
        for (std::size_t i = 0; i < count; ++i) {
            m_workers.emplace_back([this] { Work(); });
        }
    }
    ~Unpacker() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        for (auto& worker : m_workers) {
            worker.join();
        }
    }

    Outcome Take(std::size_t index) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_outcomes[index].ready; });
        Outcome outcome = std::move(m_outcomes[index]);
        m_taken = index + 1;
        lock.unlock();
        m_changed.notify_all();
        return outcome;
    }

private:
    void Work() {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_stopped || m_next >= m_members.size() || m_next < m_taken + m_ahead;
                });
                if (m_stopped || m_next >= m_members.size()) {
                    return;
                }
                index = m_next++;
            }
            Outcome outcome;
            outcome.failure = Run(index, outcome.file);
            {
                std::lock_guard lock(m_mutex);
                outcome.ready = true;
                m_outcomes[index] = std::move(outcome);
            }
            m_changed.notify_all();
        }
    }

    QString Run(std::size_t index, std::unique_ptr<AtomicFile>& file) {
        const Member& member = *m_members[index];
        if (m_targets == nullptr) {
            return Unpack(m_archive, member, nullptr);
        }
        // Not flushed one by one: a large extraction would wait on the disk for every member.
        file = std::make_unique<AtomicFile>((*m_targets)[index], QByteArrayLiteral(".lzh-"),
                                            Durability::Deferred);
        if (!file->Open()) {
            return QStringLiteral("書き込めません: ") + file->ErrorString();
        }
        QString failure = Unpack(m_archive, member, file.get());
        if (!failure.isEmpty()) {
            file.reset();
        }
        return failure;
    }

    const MappedArchive& m_archive;
    const std::vector<const Member*>& m_members;
    const std::vector<QByteArray>* m_targets;
    std::vector<Outcome> m_outcomes;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0;
    std::size_t m_taken = 0;
    std::size_t m_ahead = 8;
    bool m_stopped = false;
};

// Extracts into folder, or only checks when folder is empty.
Report Run(const QString& archivePath, std::optional<QString> folder) {
    MappedArchive archive;
    if (!archive.Open(NativePath(archivePath))) {
        return {false,
                archivePath + QStringLiteral(" を読み込めません: ") + ErrorText(archive.Error()),
                {}};
    }
    Catalogue catalogue = ReadCatalogue(archive);
    Report report;
    std::vector<const Member*> chosen;
    std::vector<QString> targets;
    QString fault = catalogue.fault;
    for (const Member& member : catalogue.members) {
        const QString shown = DisplayName(member.name);
        if (!IsFile(member)) {
            report.details += shown + QStringLiteral(" は飛ばしました\n");
            continue;
        }
        if (member.method == Method::Unsupported) {
            fault = QStringLiteral("対応していない圧縮法です ") +
                    QString::fromLatin1(member.methodId.data(),
                                        static_cast<qsizetype>(member.methodId.size())) +
                    QStringLiteral(": ") + shown;
            break;
        }
        const QString name = ExtractName(member.name);
        if (name.isEmpty()) {
            report.details += shown + QStringLiteral(" は飛ばしました\n");
            continue;
        }
        chosen.push_back(&member);
        targets.push_back(name);
    }
    if (folder && !QDir().mkpath(*folder)) {
        return {false, *folder + QStringLiteral(" に書き込めません"), report.details};
    }
    std::vector<QByteArray> nativeTargets;
    if (folder) {
        for (const QString& target : targets) {
            nativeTargets.push_back(QFile::encodeName(QDir(*folder).filePath(target)));
        }
    }
    std::size_t done = 0;
    {
        Unpacker unpacker(archive, chosen, folder ? &nativeTargets : nullptr);
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            Outcome outcome = unpacker.Take(i);
            QString failure = outcome.failure;
            if (failure.isEmpty() && outcome.file &&
                !outcome.file->Commit(
                    QDateTime::fromSecsSinceEpoch(chosen[i]->modified, Qt::UTC))) {
                failure = QStringLiteral("書き込めません: ") + outcome.file->ErrorString();
            }
            if (!failure.isEmpty()) {
                fault = failure + QStringLiteral(": ") + DisplayName(chosen[i]->name);
                break;
            }
            report.details +=
                (folder ? targets[i] : DisplayName(chosen[i]->name)) + QStringLiteral(" OK\n");
            ++done;
        }
    }
    if (!fault.isEmpty()) {
        report.ok = false;
        report.summary = fault;
        return report;
    }
    report.summary =
        folder ? QStringLiteral("%1 個のファイルを %2 に展開しました").arg(done).arg(*folder)
               : QStringLiteral("%1 個のファイルはすべて正常です").arg(done);
    return report;
}

QString Date(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

Report Extract(const QString& archive, const QString& folder) {
    return Run(archive, folder);
}

Report Test(const QString& archive) {
    return Run(archive, std::nullopt);
}

Report List(const QString& archivePath) {
    MappedArchive archive;
    if (!archive.Open(NativePath(archivePath))) {
        return {false,
                archivePath + QStringLiteral(" を読み込めません: ") + ErrorText(archive.Error()),
                {}};
    }
    const Catalogue catalogue = ReadCatalogue(archive);
    Report report;
    for (const Member& member : catalogue.members) {
        report.details += QString::fromLatin1(member.methodId.data(),
                                              static_cast<qsizetype>(member.methodId.size())) +
                          u' ' + QString::number(member.originalSize).rightJustified(10) + u' ' +
                          QString::number(member.packedSize).rightJustified(10) + u' ' +
                          Date(member.modified) + u' ' + DisplayName(member.name) + u'\n';
    }
    report.ok = catalogue.fault.isEmpty();
    report.summary = report.ok
                         ? QStringLiteral("%1 個のファイルがあります").arg(catalogue.members.size())
                         : catalogue.fault;
    return report;
}

} // namespace lzh
