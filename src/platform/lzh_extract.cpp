/*
 * Lists, tests and extracts LZH archives. Each command maps the archive into memory and walks its
 * headers into a catalogue that ends at the first fault. Extract and Test share Run, which picks
 * the members to unpack, decodes them on worker threads and takes the outcomes in archive order on
 * the calling thread, where finished temporaries are committed. A fault in the catalogue does not
 * hold back the members ahead of it: they are still unpacked, and the report then carries the
 * fault as its summary. The workers share the mapping, the catalogue and the target names without
 * locks, so these must stay unchanged while they run.
 */
#include "core/atomic_file.h"
#include "platform/lzh_archive.h"
#include "platform/lzh_decoder.h"
#include "platform/lzh_files.h"
#include "platform/lzh_format.h"
#include "platform/lzh_workers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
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
    // Two objects holding one mapping would each unmap it, so copying is ruled out.
    MappedArchive(const MappedArchive&) = delete;
    MappedArchive& operator=(const MappedArchive&) = delete;
    ~MappedArchive() {
        if (m_data != nullptr) {
            ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
        }
    }

    // Maps regular files only; anything else fails with EINVAL. An empty file opens successfully
    // with a null Data() and a zero Size(), because mmap refuses a length of zero, and
    // ReadCatalogue turns that into a fault. Meant for one call per object: a second successful
    // one would overwrite m_data and lose the first mapping.
    bool Open(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            m_error = errno;
            return false;
        }
        struct stat info {};
        bool ok = ::fstat(fd, &info) == 0;
        if (ok && !S_ISREG(info.st_mode)) {
            // fstat itself succeeded here, so errno is set by hand for the shared error path
            // below.
            errno = EINVAL;
            ok = false;
        }
        if (ok && info.st_size > 0) {
            m_size = static_cast<std::size_t>(info.st_size);
            void* map = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map == MAP_FAILED) {
                ok = false;
                // Size() goes back to zero to agree with the null Data().
                m_size = 0;
            } else {
                m_data = static_cast<const std::uint8_t*>(map);
            }
        }
        // errno is saved before close, which may change it. The mapping outlives the descriptor,
        // so closing is right on success too.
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

// ReadCatalogue deals with End and Member itself, so only faults arrive here; those without a text
// of their own count as a damaged archive.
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

// Follows the chain of headers: each accepted member gives the offset of the next header, until
// ReadHeader reports the end or something is wrong. Members found before a fault are kept, so
// callers can still use them.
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
            // offset moves only once a member is accepted, so a failure at offset 0 with no
            // members means that the file does not even begin like an archive. Later failures are
            // described by their result.
            catalogue.fault = catalogue.members.empty() && offset == 0
                                  ? QStringLiteral("LZH書庫ではありません")
                                  : Describe(result);
            break;
        }
        // Both tests are needed because the subtraction is unsigned. With 100 bytes, data at 40
        // and a packed size of 70, 70 > 60 shows the cut. With data at 110 the difference wraps to
        // a huge number, and only the second test catches it. Unpack relies on this check when it
        // points into the mapping.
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

// A directory may be marked by its method or by its flag, so both are asked.
bool IsFile(const Member& member) {
    return member.method != Method::Directory && !member.isDirectory && !member.isLink;
}

// Receives the unpacked bytes in order and keeps a running CRC and length over all calls, passing
// the bytes on to a file if there is one. Unpack compares both totals with the header afterwards.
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
    // Borrowed from the Outcome; null for a test, when Write cannot fail.
    AtomicFile* m_file;
    std::uint16_t m_crc = 0;
    std::uint64_t m_size = 0;
};

struct Outcome {
    QString failure; // empty when the member checked out
    std::unique_ptr<AtomicFile> file;
};

// Decodes one member into file (or nowhere, for a test) and checks its size and CRC.
QString Unpack(const MappedArchive& archive, const Member& member, AtomicFile* file) {
    CrcSink sink(file);
    const std::uint8_t* packed = archive.Data() + member.dataOffset;
    // Stored data is already the content, so the two sizes must agree and the bytes go to the sink
    // in one piece. Without a file the sink's Write returns true, so file is not null where its
    // error text is read.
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
    // A header without a CRC leaves the length as the only check.
    if (sink.Size() != member.originalSize || (member.hasCrc && sink.Crc() != member.crc)) {
        return QStringLiteral("CRCが合いません");
    }
    return {};
}

constexpr unsigned kWritersAtOnce = 4;

// Decodes member into a temporary beside target, or nowhere (only checking) when target is null.
Outcome UnpackOne(const MappedArchive& archive, const Member& member, const QByteArray* target) {
    Outcome outcome;
    if (target == nullptr) {
        outcome.failure = Unpack(archive, member, nullptr);
        return outcome;
    }
    // Not flushed one by one: a large extraction would wait on the disk for every member.
    outcome.file =
        std::make_unique<AtomicFile>(*target, QByteArrayLiteral(".lzh-"), Durability::Deferred);
    if (!outcome.file->Open()) {
        outcome.failure = QStringLiteral("書き込めません: ") + outcome.file->ErrorString();
    } else {
        outcome.failure = Unpack(archive, member, outcome.file.get());
    }
    // The error text was copied into failure before the file object is destroyed here. A file in
    // the outcome therefore means that its member was unpacked and verified, and is waiting for
    // Commit.
    if (!outcome.failure.isEmpty()) {
        outcome.file.reset();
    }
    return outcome;
}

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
    // Pointers into catalogue.members, which must not grow or move from here on. chosen, targets
    // and, when extracting, nativeTargets share one index per member.
    std::vector<const Member*> chosen;
    std::vector<QString> targets;
    // Held back until the end, so that the members before the fault are still unpacked. A later
    // problem replaces it, and then only that one is reported.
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
            // Ends the choice, not the run: members chosen before this one are still unpacked, and
            // those after it are not looked at.
            break;
        }
        const QString name = ExtractName(member.name);
        // No usable name to extract to; this is noted in the details like a directory and is not a
        // fault. A test skips the same members.
        if (name.isEmpty()) {
            report.details += shown + QStringLiteral(" は飛ばしました\n");
            continue;
        }
        chosen.push_back(&member);
        targets.push_back(name);
    }
    // mkpath also succeeds when the folder is already there.
    if (folder && !QDir().mkpath(*folder)) {
        return {false, *folder + QStringLiteral(" に書き込めません"), report.details};
    }
    // Encoded up front, so that each worker only takes the address of a finished element; growing
    // the vector while they run would leave those pointers dangling.
    std::vector<QByteArray> nativeTargets;
    if (folder) {
        for (const QString& target : targets) {
            nativeTargets.push_back(QFile::encodeName(QDir(*folder).filePath(target)));
        }
    }
    std::size_t done = 0;
    {
        // hardware_concurrency may return 0 when it cannot tell, hence at least one. On 16 cores a
        // test uses 16 threads and an extraction 4.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // Files created at once in one folder: more only wait for the folder's lock.
        const unsigned threads = folder ? std::min(cores, kWritersAtOnce) : cores;
        // Members are decoded on worker threads, each into its own temporary; they are taken in
        // archive order.
        OrderedWorkers<Outcome> unpacker(chosen.size(), threads, [&](std::size_t index) {
            return UnpackOne(archive, *chosen[index], folder ? &nativeTargets[index] : nullptr);
        });
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            // The outcome is moved out before Done gives the slot back.
            Outcome outcome = std::move(unpacker.Wait(i));
            unpacker.Done(i);
            QString failure = outcome.failure;
            // The file takes its final name here, on the calling thread, so members sharing a
            // target are committed in archive order. A test has no file and skips this step.
            if (failure.isEmpty() && outcome.file &&
                !outcome.file->Commit(
                    QDateTime::fromSecsSinceEpoch(chosen[i]->modified, Qt::UTC))) {
                failure = QStringLiteral("書き込めません: ") + outcome.file->ErrorString();
            }
            if (!failure.isEmpty()) {
                // The first failure in archive order ends the loop, whatever later members came
                // to. Files committed before it stay in the folder and keep their OK lines in the
                // details.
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
    // The folder is put in last, so a "%1" within its name is not taken for a placeholder.
    report.summary =
        folder ? QStringLiteral("%1 個のファイルを %2 に展開しました").arg(done).arg(*folder)
               : QStringLiteral("%1 個のファイルはすべて正常です").arg(done);
    return report;
}

// Shown in local time; Run hands the same seconds to Commit as UTC, which is the same instant.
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

// Reads headers only; no member is unpacked or checked against its CRC. Directories, links and
// unsupported methods, which extraction does not unpack, are listed and counted too. After a fault
// the details still hold the members before it.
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
        // The method is passed with its length, so it needs no terminating zero. Sizes are padded
        // to ten columns: 1234 gets six spaces in front, and a longer number is not cut.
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
