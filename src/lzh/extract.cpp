#include "core/posix/atomic_file.h"
#include "core/posix/cores.h"
#include "lzh/archive.h"
#include "lzh/archive_file.h"
#include "lzh/decoder.h"
#include "lzh/files.h"
#include "lzh/format.h"
#include "lzh/progress.h"
#include "lzh/workers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lzh {
namespace {

// One member's packed bytes. A read that fails or comes up short (the file shrank) ends the
// stream and is remembered; the caller reports it ahead of whatever the decoder made of it.
class MemberSource : public DecodeSource {
public:
    MemberSource(const ArchiveFile& archive, const Member& member)
        : m_archive(archive), m_offset(member.dataOffset), m_left(member.packedSize) {}

    std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_left));
        if (want == 0 || m_failure) {
            return 0;
        }
        const ssize_t got = m_archive.ReadNear(m_offset, buffer, want);
        if (got < 0) {
            m_failure = errno;
            return 0;
        }
        const auto read = static_cast<std::size_t>(got);
        if (read < want) {
            m_failure = kShrunk;
        }
        m_offset += read;
        m_left -= read;
        return read;
    }

    // Empty when every read succeeded.
    std::string Failure() const {
        if (m_failure == 0) {
            return {};
        }
        return m_failure == kShrunk ? std::string("書庫が途中で切れています")
                                    : "書庫を読み込めません: " + ErrorText(m_failure);
    }

private:
    static constexpr int kShrunk = -1;

    const ArchiveFile& m_archive;
    std::uint64_t m_offset;
    std::uint64_t m_left;
    int m_failure = 0;
};

bool IsFile(const Member& member) {
    return member.method != Method::Directory && !member.isDirectory && !member.isLink;
}

class CrcSink : public DecodeSink {
public:
    explicit CrcSink(posix::AtomicFile* file) : m_file(file) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        m_crc = Crc16(m_crc, data, size);
        m_size += size;
        return m_file == nullptr ||
               m_file->Write(reinterpret_cast<const char*>(data), static_cast<std::int64_t>(size));
    }
    std::uint16_t Crc() const { return m_crc; }
    std::uint64_t Size() const { return m_size; }

private:
    posix::AtomicFile* m_file;
    std::uint16_t m_crc = 0;
    std::uint64_t m_size = 0;
};

struct Outcome {
    std::string failure; // empty when the member checked out
    std::unique_ptr<posix::AtomicFile> file;
};

constexpr std::size_t kCopySize = std::size_t{1} << 18;

// Decodes one member into file (or nowhere, for a test) and checks its size and CRC.
std::string Unpack(const ArchiveFile& archive, const Member& member, posix::AtomicFile* file) {
    CrcSink sink(file);
    MemberSource packed(archive, member);
    if (member.method == Method::Stored) {
        if (member.packedSize != member.originalSize) {
            return "書庫が壊れています";
        }
        std::vector<std::uint8_t> buffer(
            static_cast<std::size_t>(std::min<std::uint64_t>(kCopySize, member.packedSize)));
        for (;;) {
            const std::size_t got = packed.Read(buffer.data(), buffer.size());
            if (got == 0) {
                break;
            }
            if (!sink.Write(buffer.data(), got)) {
                return "書き込めません: " + file->ErrorString();
            }
        }
        if (!packed.Failure().empty()) {
            return packed.Failure();
        }
    } else {
        const DecodeResult result =
            Decode(DictionaryBits(member.method), packed, member.originalSize, sink);
        if (!packed.Failure().empty()) {
            return packed.Failure();
        }
        switch (result) {
        case DecodeResult::Ok:
            break;
        case DecodeResult::Corrupt:
            return "書庫が壊れています";
        case DecodeResult::Stopped:
            return "書き込めません: " + file->ErrorString();
        }
    }
    if (sink.Size() != member.originalSize || (member.hasCrc && sink.Crc() != member.crc)) {
        return "CRCが合いません";
    }
    return {};
}

constexpr unsigned kWritersAtOnce = 4;
// A batch handed to a worker: members until they declare this much, or this many of them; small
// enough to spread a store over the cores, large enough that tiny members are not handed between
// threads a few at a time. Each member of a batch waits with its unnamed file open until its turn:
// with the workers' look-ahead, a few hundred descriptors at most.
constexpr std::uint64_t kBatchBytes = std::uint64_t{256} << 10;
constexpr std::size_t kBatchMembers = 8;
constexpr std::size_t kBatchMembersOfOneWorker = 32;
// The unnamed files open at once, at most: the batches the workers hold and keep ahead, and the
// one being named.
constexpr std::size_t kOpenAtMost = 12 * kBatchMembersOfOneWorker;
// Members smaller than this on average are extracted by one worker.
constexpr std::uint64_t kSmallMember = std::uint64_t{16} << 10;
// A check of less than this in all runs on the calling thread alone.
constexpr std::uint64_t kSharedFrom = std::uint64_t{4} << 20;

// Where each batch starts, and the end after the last.
std::vector<std::size_t> BatchStarts(const std::vector<const Member*>& members, std::size_t most) {
    std::vector<std::size_t> starts{0};
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        bytes += std::min(members[i]->originalSize, kBatchBytes);
        if (bytes >= kBatchBytes || i + 1 - starts.back() == most) {
            starts.push_back(i + 1);
            bytes = 0;
        }
    }
    if (starts.back() != members.size()) {
        starts.push_back(members.size());
    }
    return starts;
}

// The folder extracted into, open for the run, so that each member's file is made and named
// relative to it rather than through its whole path.
class OpenFolder {
public:
    explicit OpenFolder(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// Grows this process's descriptor table to hold count more descriptors while it has one thread:
// a table that grows while threads share it waits for a grace period of the kernel's RCU each time
// it doubles, milliseconds on a busy machine, as the workers' open files pass 64, 128 and 256.
void ReserveDescriptors(int fd, int count) {
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, fd + count);
    if (high >= 0) {
        ::close(high);
    }
}

// Decodes member into an unnamed file in folder, checked and stamped with its time, so that only
// naming it is left; or nowhere (only checking) when name is null.
Outcome UnpackOne(const ArchiveFile& archive, const Member& member, int folder,
                  const std::string* name) {
    Outcome outcome;
    if (name == nullptr) {
        outcome.failure = Unpack(archive, member, nullptr);
        return outcome;
    }
    // Not flushed one by one: a large extraction would wait on the disk for every member.
    outcome.file = std::make_unique<posix::AtomicFile>(folder, *name, TemporaryStem(),
                                                       posix::Durability::Deferred);
    if (!outcome.file->Open()) {
        outcome.failure = "書き込めません: " + outcome.file->ErrorString();
    } else {
        outcome.failure = Unpack(archive, member, outcome.file.get());
    }
    if (!outcome.failure.empty()) {
        outcome.file.reset();
    } else {
        // As before a rename: a file system that keeps no such time still takes the file.
        outcome.file->SetModified(timespec{static_cast<time_t>(member.modified), 0});
    }
    return outcome;
}

// Why an archive whose members declare total bytes in all is not taken; empty when it is.
// Plain sentences of their own, so that a caller can show them as the reason.
std::string RefusalOfTotal(std::uint64_t total, const std::string* folder) {
    if (total > kLargestArchiveTotal) {
        return "書庫のファイルの合計 " + std::to_string(total) + " バイトが上限の " +
               std::to_string(kLargestArchiveTotal) + " バイトを超えるため、書庫を開きません";
    }
    if (folder != nullptr) {
        const std::optional<std::uint64_t> free = FreeSpaceFor(*folder);
        if (free && total > *free) {
            return "書庫のファイルの合計 " + std::to_string(total) + " バイトが展開先の空き容量 " +
                   std::to_string(*free) + " バイトを超えるため、展開しません";
        }
    }
    return {};
}

// The members an extraction or a check takes, in archive order, and the names they are extracted
// under (none for a check); a fault stops the choice where it is met.
struct Chosen {
    std::vector<const Member*> members;
    std::vector<std::string> targets;
    std::string fault;
};

Chosen ChooseMembers(const Catalogue& catalogue, bool extracting, std::string& warnings) {
    Chosen chosen;
    chosen.fault = catalogue.fault;
    for (const Member& member : catalogue.members) {
        if (!IsFile(member)) {
            warnings += DisplayName(member.name) + " は飛ばしました\n";
            continue;
        }
        if (member.method == Method::Unsupported) {
            chosen.fault = "対応していない圧縮法です " + Latin1ToUtf8(member.methodId) + ": " +
                           DisplayName(member.name);
            break;
        }
        std::string name = ExtractName(member.name);
        if (name.empty()) {
            warnings += DisplayName(member.name) + " は飛ばしました\n";
            continue;
        }
        if (extracting && member.originalSize > kLargestMember) {
            chosen.fault = "ファイルが大きすぎます: " + DisplayName(member.name);
            break;
        }
        chosen.members.push_back(&member);
        if (extracting) {
            chosen.targets.push_back(std::move(name));
        }
    }
    return chosen;
}

// Saturating: a header may declare any 64-bit size.
std::uint64_t TotalSize(const std::vector<const Member*>& members) {
    std::uint64_t total = 0;
    for (const Member* member : members) {
        const std::uint64_t room = UINT64_MAX - total;
        total = member->originalSize > room ? UINT64_MAX : total + member->originalSize;
    }
    return total;
}

// How many threads decode at once.
unsigned DecodingThreads(unsigned cores, bool extracting, std::uint64_t total, std::size_t count) {
    if (!extracting) {
        return cores;
    }
    // Files created at once in one folder: more only wait for the folder's lock. Where the
    // members are small, making their files is most of the work, and a second thread making
    // files only contends with the first in the file system: one worker makes and writes them
    // while this thread names them.
    return count != 0 && total / count < kSmallMember ? 1 : std::min(cores, kWritersAtOnce);
}

// The chosen members decoded, checked and (when extracting) named in archive order, into the
// report; the first failure ends it.
class Extraction {
public:
    Extraction(const ArchiveFile& archive, Chosen& chosen, const std::string* folder, int folderFd,
               Report& report)
        : m_archive(archive), m_chosen(chosen), m_folder(folder), m_folderFd(folderFd),
          m_report(report) {}

    std::size_t Done() const { return m_done; }

    // One member after another on this thread.
    void InOrder() {
        for (std::size_t i = 0; i < m_chosen.members.size(); ++i) {
            Outcome outcome = Unpack(i);
            if (!Take(i, outcome)) {
                break;
            }
        }
    }

    // Batches of members are decoded on worker threads, each member into its own unnamed file,
    // and named here in archive order.
    void Shared(unsigned threads, const std::vector<std::size_t>& starts) {
        if (m_folderFd >= 0) {
            ReserveDescriptors(m_folderFd, static_cast<int>(kOpenAtMost));
        }
        OrderedWorkers<std::vector<Outcome>> unpacker(
            starts.size() - 1, threads, [&](std::size_t batch) {
                std::vector<Outcome> outcomes;
                for (std::size_t i = starts[batch]; i < starts[batch + 1]; ++i) {
                    outcomes.push_back(Unpack(i));
                }
                return outcomes;
            });
        bool going = true;
        for (std::size_t batch = 0; going && batch + 1 < starts.size(); ++batch) {
            std::vector<Outcome> outcomes = std::move(unpacker.Wait(batch));
            unpacker.Done(batch);
            for (std::size_t k = 0; going && k < outcomes.size(); ++k) {
                going = Take(starts[batch] + k, outcomes[k]);
            }
        }
    }

private:
    Outcome Unpack(std::size_t i) const {
        return UnpackOne(m_archive, *m_chosen.members[i], m_folderFd,
                         m_folder != nullptr ? &m_chosen.targets[i] : nullptr);
    }

    // Takes member i's outcome in archive order; false once the run has failed.
    bool Take(std::size_t i, Outcome& outcome) {
        std::string failure = std::move(outcome.failure);
        if (failure.empty() && outcome.file && !outcome.file->Commit()) {
            failure = "書き込めません: " + outcome.file->ErrorString();
        }
        if (!failure.empty()) {
            m_chosen.fault = failure + ": " + DisplayName(m_chosen.members[i]->name);
            return false;
        }
        m_report.details +=
            m_folder != nullptr ? m_chosen.targets[i] : DisplayName(m_chosen.members[i]->name);
        m_report.details += " OK\n";
        ++m_done;
        NoteProgress(m_done, m_chosen.members.size());
        return true;
    }

    const ArchiveFile& m_archive;
    Chosen& m_chosen;
    const std::string* m_folder;
    int m_folderFd;
    Report& m_report;
    std::size_t m_done = 0;
};

// Extracts into folder, or only checks when folder is null.
Report Run(const std::string& archivePath, const std::string* folder) {
    ArchiveFile archive;
    if (!archive.Open(archivePath)) {
        return Failure(archivePath + " を読み込めません: " + ErrorText(archive.Error()));
    }
    const Catalogue catalogue = ReadCatalogue(archive);
    Report report;
    Chosen chosen = ChooseMembers(catalogue, folder != nullptr, report.warnings);
    const std::uint64_t total = chosen.fault.empty() ? TotalSize(chosen.members) : 0;
    if (chosen.fault.empty()) {
        std::string refusal = RefusalOfTotal(total, folder);
        if (!refusal.empty()) {
            return Failure(std::move(refusal));
        }
    }
    std::optional<OpenFolder> into;
    if (folder != nullptr) {
        if (MakePath(*folder)) {
            into.emplace(*folder);
        }
        if (!into || into->Fd() < 0) {
            report.ok = false;
            report.summary = *folder + " に書き込めません";
            return report;
        }
        // What a killed extraction left where the file system has no unnamed files: a minute
        // old, no extraction still writes it.
        posix::RemoveStaleTemporaries(*folder, static_cast<std::int64_t>(std::time(nullptr)),
                                      std::chrono::minutes(1), TemporaryStem());
    }
    const int folderFd = into ? into->Fd() : -1;
    Extraction extraction(archive, chosen, folder, folderFd, report);
    NoteProgress(0, chosen.members.size());
    const unsigned cores = posix::UsableCores();
    const unsigned threads =
        DecodingThreads(cores, folder != nullptr, total, chosen.members.size());
    const std::vector<std::size_t> starts =
        BatchStarts(chosen.members, threads == 1 ? kBatchMembersOfOneWorker : kBatchMembers);
    // An extraction is shared however small its members: making a member's file, writing and
    // stamping it take no lock on the folder and run on the workers, while this thread names them.
    // Under a low limit on open files (a script's ulimit, a crowded process) one member's file
    // at a time is all an extraction may hold.
    const bool roomToShare =
        folderFd < 0 || DescriptorRoom(folderFd) >= kOpenAtMost + kSpareDescriptors;
    if (cores <= 1 || starts.size() <= 2 || !roomToShare ||
        (folder == nullptr && total < kSharedFrom)) {
        // Too little to share: a thread's wake-up would cost more than the work it takes.
        extraction.InOrder();
    } else {
        extraction.Shared(threads, starts);
    }
    if (!chosen.fault.empty()) {
        report.ok = false;
        report.summary = std::move(chosen.fault);
        return report;
    }
    report.summary =
        folder != nullptr
            ? std::to_string(extraction.Done()) + " 個のファイルを " + *folder + " に展開しました"
            : std::to_string(extraction.Done()) + " 個のファイルはすべて正常です";
    return report;
}

// A member's time as the listing shows it: local time, to the second.
std::string Date(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[32];
    if (::localtime_r(&time, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        return {};
    }
    return text;
}

} // namespace

Report Extract(const std::string& archive, const std::string& folder) {
    return Run(archive, &folder);
}

Report Test(const std::string& archive) {
    return Run(archive, nullptr);
}

Report List(const std::string& archivePath) {
    ArchiveFile archive;
    if (!archive.Open(archivePath)) {
        return Failure(archivePath + " を読み込めません: " + ErrorText(archive.Error()));
    }
    const Catalogue catalogue = ReadCatalogue(archive);
    Report report;
    for (const Member& member : catalogue.members) {
        char sizes[48];
        std::snprintf(sizes, sizeof sizes, " %10" PRIu64 " %10" PRIu64 " ", member.originalSize,
                      member.packedSize);
        report.details += Latin1ToUtf8(member.methodId) + sizes + Date(member.modified) + ' ' +
                          DisplayName(member.name) + '\n';
    }
    report.ok = catalogue.fault.empty();
    report.summary = report.ok
                         ? std::to_string(catalogue.members.size()) + " 個のファイルがあります"
                         : catalogue.fault;
    return report;
}

} // namespace lzh
