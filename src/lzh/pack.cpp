#include "core/posix/atomic_file.h"
#include "core/posix/cores.h"
#include "core/posix/file_reader.h"
#include "core/posix/plain_files.h"
#include "lzh/archive.h"
#include "lzh/archive_file.h"
#include "lzh/encoder.h"
#include "lzh/files.h"
#include "lzh/format.h"
#include "lzh/pattern.h"
#include "lzh/progress.h"
#include "lzh/workers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace lzh {
namespace {

constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
constexpr std::size_t kReadPiece = std::size_t{1} << 18;
// A member up to this size is read whole and packed in memory, stored instead when packing does
// not shrink it; a larger one is packed as it streams, once.
constexpr std::uint64_t kPackedInMemory = std::uint64_t{256} << 10;
// The first bytes of a large member, packed on their own, tell whether packing it pays: pages
// shrink from their first rows on, pictures and packed files not at all.
constexpr std::size_t kProbe = std::size_t{256} << 10;
// Bytes of large members the workers may hold packed ahead of their turn, counted as the files'
// sizes; a large member that does not fit is packed at its turn straight into the archive.
constexpr std::uint64_t kAheadInMemory = std::uint64_t{128} << 20;
// Members of fewer bytes than this in all are packed on the calling thread alone: waking a
// worker for each of a few thousand tiny files costs more than packing them.
constexpr std::uint64_t kSharedFrom = std::uint64_t{4} << 20;

class ArchiveWriter {
public:
    bool Open(const std::string& target) {
        m_buffer.reserve(kWriteBuffer + 65536);
        m_file.emplace(target, TemporaryStem(), posix::Durability::Flushed);
        return m_file->Open();
    }
    bool Append(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const char*>(data);
        if (m_buffer.size() + size > kWriteBuffer) {
            if (!FlushBuffer()) {
                return false;
            }
            if (size > kWriteBuffer) {
                m_flushed += size;
                return m_file->Write(bytes, static_cast<std::int64_t>(size));
            }
        }
        m_buffer.append(bytes, size);
        return true;
    }
    // How many bytes the archive holds so far.
    std::uint64_t Position() const { return m_flushed + m_buffer.size(); }
    // Writes bytes over what was appended at offset.
    bool Mend(std::uint64_t offset, const std::string& bytes) {
        std::size_t done = 0;
        if (offset < m_flushed) {
            done =
                static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), m_flushed - offset));
            if (!m_file->WriteAt(bytes.data(), static_cast<std::int64_t>(done),
                                 static_cast<std::int64_t>(offset))) {
                return false;
            }
        }
        if (done < bytes.size()) {
            std::memcpy(m_buffer.data() + (offset + done - m_flushed), bytes.data() + done,
                        bytes.size() - done);
        }
        return true;
    }
    bool Finish() { return FlushBuffer() && m_file->Commit(); }
    const std::string& Error() const { return m_file->ErrorString(); }

private:
    bool FlushBuffer() {
        const bool ok = m_file->Write(m_buffer.data(), static_cast<std::int64_t>(m_buffer.size()));
        m_flushed += m_buffer.size();
        m_buffer.clear();
        return ok;
    }

    std::optional<posix::AtomicFile> m_file;
    std::string m_buffer;
    std::uint64_t m_flushed = 0;
};

// Receives a member's data as it is made: the packed bytes, or the file's own bytes when stored.
using DataSink = std::function<bool(const std::uint8_t*, std::size_t)>;

// A member as far as it is known before its data are written.
struct Streamed {
    std::string failure; // the file's fault, empty when none
    bool sinkFailed = false;
    bool compressed = false;
    std::uint64_t originalSize = 0;
    std::uint64_t packedSize = 0;
    std::uint16_t crc = 0;
};

// Reads on from file, adding up to size bytes to bytes; fewer only where the file ends.
bool ReadMore(posix::RegularFile& file, std::vector<std::uint8_t>& bytes, std::size_t size,
              Streamed& out) {
    std::size_t filled = bytes.size();
    size += filled;
    bytes.resize(size);
    while (filled < size) {
        const std::int64_t got = file.Read(reinterpret_cast<char*>(bytes.data() + filled),
                                           static_cast<std::int64_t>(size - filled));
        if (got < 0) {
            out.failure = file.Reason();
            return false;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return true;
}

// Hands data to sink, counting them as packed bytes.
bool Drain(const std::vector<std::uint8_t>& data, const DataSink& sink, Streamed& out) {
    out.packedSize += data.size();
    out.sinkFailed = !sink(data.data(), data.size());
    return !out.sinkFailed;
}

bool PackingShrinks(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> packed;
    Lh5Encoder encoder(packed);
    encoder.Feed(bytes.data(), bytes.size());
    encoder.Finish();
    return packed.size() < bytes.size();
}

// The first bytes of a large member, and whether packing them pays (unless that is known).
struct Probe {
    std::vector<std::uint8_t> first;
    bool compress = false;
};

Probe ProbeMember(posix::RegularFile& file, std::optional<bool> known, Streamed& out) {
    Probe probe;
    if (ReadMore(file, probe.first, kProbe, out)) {
        probe.compress = known ? *known : PackingShrinks(probe.first);
    }
    return probe;
}

// The member's data from probe.first on to the file's end, packed or as they are, into sink.
void StreamMember(posix::RegularFile& file, Probe probe, const DataSink& sink, Streamed& out) {
    out.compressed = probe.compress;
    std::vector<std::uint8_t> packed;
    std::optional<Lh5Encoder> encoder;
    if (probe.compress) {
        encoder.emplace(packed);
    }
    const auto pass = [&](const std::vector<std::uint8_t>& piece) {
        out.originalSize += piece.size();
        if (out.originalSize > kLargestMember) {
            out.failure = posix::ProblemText(posix::FileProblem::TooLarge, 0);
            return false;
        }
        out.crc = Crc16(out.crc, piece.data(), piece.size());
        const std::vector<std::uint8_t>& data = encoder ? packed : piece;
        if (encoder) {
            encoder->Feed(piece.data(), piece.size());
        }
        return data.empty() || Drain(data, sink, out);
    };
    std::vector<std::uint8_t> piece = std::move(probe.first);
    while (!piece.empty()) {
        if (!pass(piece)) {
            return;
        }
        packed.clear();
        piece.clear();
        if (!ReadMore(file, piece, kReadPiece, out)) {
            return;
        }
    }
    if (encoder) {
        encoder->Finish();
        if (!packed.empty()) {
            Drain(packed, sink, out);
        }
    }
}

// A member ready to be written, or what is left to do at its turn.
struct Prepared {
    Streamed streamed;
    std::int64_t modified = 0;
    std::vector<std::uint8_t> data; // the packed bytes, or the file's own when stored
    bool atTurn = false;            // packed or stored at its turn, straight into the archive
    std::optional<bool> compress;   // for atTurn: what the probe found, when it ran
    std::uint64_t held = 0;         // bytes of the workers' allowance for large members it holds
};

// The allowance of large members the workers pack into memory ahead of their turn.
class AheadAllowance {
public:
    bool Take(std::uint64_t bytes) {
        std::uint64_t now = m_held.load();
        do {
            if (now + bytes > kAheadInMemory) {
                return false;
            }
        } while (!m_held.compare_exchange_weak(now, now + bytes));
        return true;
    }
    void Give(std::uint64_t bytes) { m_held -= bytes; }

private:
    std::atomic<std::uint64_t> m_held{0};
};

posix::RegularFile OpenMember(const std::string& path, Prepared& out) {
    posix::RegularFile file = posix::RegularFile::Open(
        path, static_cast<std::int64_t>(kLargestMember), posix::LinkRule::Refuse);
    if (!file.IsOpen()) {
        out.streamed.failure = file.Reason();
    } else {
        out.modified = static_cast<std::int64_t>(file.Status().st_mtim.tv_sec);
    }
    return file;
}

// A member read whole and packed in memory, or kept as it is when packing does not shrink it.
void PackInMemory(posix::RegularFile& file, Prepared& out) {
    // One byte past the size fstat gave shows a file that grew meanwhile.
    std::vector<std::uint8_t> bytes;
    std::size_t want = static_cast<std::size_t>(file.Status().st_size) + 1;
    while (bytes.size() <= kLargestMember) {
        const std::size_t before = bytes.size();
        if (!ReadMore(file, bytes, want, out.streamed)) {
            return;
        }
        if (bytes.size() < before + want) {
            break;
        }
        want = kReadPiece;
    }
    if (bytes.size() > kLargestMember) {
        out.streamed.failure = posix::ProblemText(posix::FileProblem::TooLarge, 0);
        return;
    }
    Streamed& streamed = out.streamed;
    streamed.originalSize = bytes.size();
    streamed.crc = Crc16(0, bytes.data(), bytes.size());
    {
        Lh5Encoder encoder(out.data);
        encoder.Feed(bytes.data(), bytes.size());
        encoder.Finish();
    }
    streamed.compressed = out.data.size() < bytes.size();
    if (!streamed.compressed) {
        out.data = std::move(bytes);
    }
    streamed.packedSize = out.data.size();
}

// What a worker (or, without workers, the calling thread) does for one member ahead of its turn.
// A large member is packed into memory only while allowance has room for it; without an
// allowance it is left to its turn.
Prepared Prepare(const std::string& path, AheadAllowance* allowance) {
    Prepared prepared;
    posix::RegularFile file = OpenMember(path, prepared);
    if (!file.IsOpen()) {
        return prepared;
    }
    const auto size = static_cast<std::uint64_t>(file.Status().st_size);
    if (size <= kPackedInMemory) {
        PackInMemory(file, prepared);
        return prepared;
    }
    if (allowance == nullptr || !allowance->Take(size)) {
        prepared.atTurn = true;
        return prepared;
    }
    prepared.held = size;
    Probe probe = ProbeMember(file, std::nullopt, prepared.streamed);
    if (!prepared.streamed.failure.empty()) {
        return prepared;
    }
    if (!probe.compress) {
        // Stored at its turn: a copy needs no room ahead.
        allowance->Give(size);
        prepared.held = 0;
        prepared.atTurn = true;
        prepared.compress = false;
        return prepared;
    }
    StreamMember(
        file, std::move(probe),
        [&prepared](const std::uint8_t* data, std::size_t bytes) {
            prepared.data.insert(prepared.data.end(), data, data + bytes);
            return true;
        },
        prepared.streamed);
    return prepared;
}

// A large member at its turn: its header written with the sizes still open, its data streamed
// after it, packed or as they are, and the header mended in place once they are known.
Streamed WriteStraight(const std::string& path, std::optional<bool> compress,
                       const std::string& storedName, ArchiveWriter& writer) {
    Prepared opened;
    posix::RegularFile file = OpenMember(path, opened);
    Streamed& streamed = opened.streamed;
    if (!file.IsOpen()) {
        return streamed;
    }
    Probe probe = ProbeMember(file, compress, streamed);
    if (!streamed.failure.empty()) {
        return streamed;
    }
    const char* method = probe.compress ? "-lh5-" : "-lh0-";
    const std::uint64_t headerAt = writer.Position();
    const std::string open = Level2Header(method, storedName, 0, 0, opened.modified, 0);
    if (!writer.Append(open.data(), open.size())) {
        streamed.sinkFailed = true;
        return streamed;
    }
    StreamMember(
        file, std::move(probe),
        [&writer](const std::uint8_t* data, std::size_t size) { return writer.Append(data, size); },
        streamed);
    if (!streamed.failure.empty() || streamed.sinkFailed) {
        return streamed;
    }
    const std::string header = Level2Header(method, storedName, streamed.packedSize,
                                            streamed.originalSize, opened.modified, streamed.crc);
    // The header's length depends on the name alone while a member stays under 4 GiB.
    streamed.sinkFailed = header.size() != open.size() || !writer.Mend(headerAt, header);
    return streamed;
}

// The archive that "a" adds to: nothing when there is none yet.
struct Existing {
    std::unique_ptr<ArchiveFile> file;
    Catalogue catalogue;
    std::string failure;
};

Existing OpenExisting(const std::string& archive) {
    Existing existing;
    struct stat info {};
    if (::stat(archive.c_str(), &info) != 0 && errno == ENOENT) {
        return existing;
    }
    existing.file = std::make_unique<ArchiveFile>();
    if (!existing.file->Open(archive)) {
        existing.failure = archive + " を読み込めません: " + ErrorText(existing.file->Error());
        return existing;
    }
    existing.catalogue = ReadCatalogue(*existing.file);
    if (!existing.catalogue.fault.empty()) {
        // Writing over it would lose what the damaged part still holds.
        existing.failure = archive + " に追加できません: " + existing.catalogue.fault;
    }
    return existing;
}

// Copies bytes [from, to) of the existing archive as they are.
bool CopyStretch(const ArchiveFile& file, std::uint64_t from, std::uint64_t to,
                 ArchiveWriter& writer, std::string& failure) {
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kWriteBuffer)));
    while (from < to) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - from, buffer.size()));
        const ssize_t got = file.ReadAt(from, buffer.data(), want);
        if (got != static_cast<ssize_t>(want)) {
            failure = got < 0 ? "書庫を読み込めません: " + ErrorText(errno)
                              : std::string("書庫が途中で切れています");
            return false;
        }
        if (!writer.Append(buffer.data(), want)) {
            return false;
        }
        from += want;
    }
    return true;
}

std::string RefusalOfTotal(std::uint64_t total) {
    return "書庫のファイルの合計 " + std::to_string(total) + " バイトが上限の " +
           std::to_string(kLargestArchiveTotal) + " バイトを超えるため、書庫に書き込みません";
}

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// How many workers pack ahead of the writer: none where the members are too few bytes to share,
// or where the process may not open a file for each worker besides its own.
unsigned WorkersFor(std::uint64_t bytes) {
    const unsigned cores = posix::UsableCores();
    if (cores <= 1 || bytes < kSharedFrom) {
        return 0;
    }
    const std::size_t room = DescriptorRoom(-1);
    // Each worker holds one member's file at a time; the writer one more at a large member's turn.
    const std::size_t needed = kSpareDescriptors + 1;
    return room <= needed ? 0 : static_cast<unsigned>(std::min<std::size_t>(cores, room - needed));
}

// The files "a" adds, in the folder's order, and their bytes in all as they are now.
struct Adding {
    std::vector<std::string> names;
    std::vector<std::string> paths;
    std::uint64_t bytes = 0;
    std::string failure;
};

Adding ChooseFiles(const std::string& folder, const std::string& pattern) {
    Adding adding;
    bool folderFound = false;
    // "*.*" means every file, as the other installations' platform reads it.
    const std::string wildcard = pattern == "*.*" ? std::string("*") : pattern;
    for (std::string& name : posix::PlainFilesIn(folder, &folderFound)) {
        if (MatchesPattern(wildcard, name)) {
            adding.names.push_back(std::move(name));
        }
    }
    if (!folderFound) {
        adding.failure = "フォルダ " + folder + " を読み込めません";
        return adding;
    }
    for (const std::string& name : adding.names) {
        adding.paths.push_back(JoinPath(folder, name));
        struct stat info {};
        if (::lstat(adding.paths.back().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (static_cast<std::uint64_t>(info.st_size) > kLargestMember) {
                adding.failure = name + " を読み込めません: " +
                                 posix::ProblemText(posix::FileProblem::TooLarge, 0);
                return adding;
            }
            adding.bytes += static_cast<std::uint64_t>(info.st_size);
        }
    }
    return adding;
}

// The existing members that stay: those of names not being added, in their order.
std::vector<const Member*> KeptMembers(const Catalogue& catalogue,
                                       const std::vector<std::string>& names) {
    const std::unordered_set<std::string> adding(names.begin(), names.end());
    std::vector<const Member*> kept;
    for (const Member& member : catalogue.members) {
        if (adding.count(DisplayName(member.name)) == 0) {
            kept.push_back(&member);
        }
    }
    return kept;
}

// Copies the kept members, in runs of neighbours. On a fault of the existing archive failure says
// it; a write's fault leaves it empty.
bool CopyKept(const Existing& existing, const std::vector<const Member*>& kept,
              ArchiveWriter& writer, std::string& failure) {
    for (std::size_t i = 0; i < kept.size();) {
        std::size_t last = i;
        while (last + 1 < kept.size() && kept[last + 1]->headerOffset == MemberEnd(*kept[last])) {
            ++last;
        }
        if (!CopyStretch(*existing.file, kept[i]->headerOffset, MemberEnd(*kept[last]), writer,
                         failure)) {
            return false;
        }
        i = last + 1;
    }
    return true;
}

// One added member into the archive: prepared ahead, or packed or stored at its turn.
Streamed WriteMember(const Prepared& member, const std::string& path, const std::string& name,
                     ArchiveWriter& writer) {
    const std::string storedName = EncodeName(name);
    Streamed written = member.streamed;
    if (written.failure.empty() && member.atTurn) {
        written = WriteStraight(path, member.compress, storedName, writer);
    } else if (written.failure.empty()) {
        const std::string header =
            Level2Header(written.compressed ? "-lh5-" : "-lh0-", storedName, member.data.size(),
                         written.originalSize, member.modified, written.crc);
        written.sinkFailed = !writer.Append(header.data(), header.size()) ||
                             !writer.Append(member.data.data(), member.data.size());
    }
    return written;
}

// Where the members added so far stand.
struct Added {
    std::uint64_t original = 0;
    std::uint64_t packed = 0;
    std::string failure;     // a file's fault or the refused total, empty when none
    bool sinkFailed = false; // the archive's write failed
};

// The added members after the kept ones (of keptBytes), each line of report.details one of them.
// Workers prepare members ahead of their turn while the writer takes them in order.
Added WriteAdded(const Adding& adding, std::uint64_t keptBytes, ArchiveWriter& writer,
                 Report& report) {
    Added added;
    AheadAllowance allowance;
    const std::vector<std::string>& paths = adding.paths;
    const unsigned workers = WorkersFor(adding.bytes);
    std::optional<OrderedWorkers<Prepared>> pipeline;
    if (workers > 0) {
        pipeline.emplace(paths.size(), workers, [&paths, &allowance](std::size_t i) {
            return Prepare(paths[i], &allowance);
        });
    }
    NoteProgress(0, paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Prepared alone;
        if (!pipeline) {
            alone = Prepare(paths[i], nullptr);
        }
        Prepared& member = pipeline ? pipeline->Wait(i) : alone;
        const Streamed written = WriteMember(member, paths[i], adding.names[i], writer);
        allowance.Give(member.held);
        if (!written.failure.empty()) {
            added.failure = adding.names[i] + " を読み込めません: " + written.failure;
            return added;
        }
        if (written.sinkFailed) {
            added.sinkFailed = true;
            return added;
        }
        added.original += written.originalSize;
        added.packed += written.packedSize;
        // A file that grew while it was read may still pass the limit.
        if (keptBytes + added.original > kLargestArchiveTotal) {
            added.failure = RefusalOfTotal(keptBytes + added.original);
            return added;
        }
        report.details += written.compressed ? "-lh5- " : "-lh0- ";
        report.details += adding.names[i];
        report.details += '\n';
        if (pipeline) {
            pipeline->Done(i);
        }
        NoteProgress(i + 1, paths.size());
    }
    if (pipeline) {
        pipeline->Stop();
    }
    return added;
}

} // namespace

Report Pack(const std::string& archive, const std::string& folder, const std::string& pattern) {
    const Adding adding = ChooseFiles(folder, pattern);
    if (!adding.failure.empty()) {
        return Failure(adding.failure);
    }
    Existing existing = OpenExisting(archive);
    if (!existing.failure.empty()) {
        return Failure(existing.failure);
    }
    // The archive holds what the pattern names: with none named, one that is there stays as it
    // is, and where there is none an archive of no member is written, so that a folder without
    // files is read back as such.
    const std::string namesNothing = JoinPath(folder, pattern) + " に合うファイルがありません\n";
    if (adding.names.empty() && existing.file) {
        Report report;
        report.summary = FileNameOf(archive) + ": 加えるファイルはなく、元のまま (ファイル " +
                         std::to_string(existing.catalogue.members.size()) + " 個)";
        report.warnings = namesNothing;
        return report;
    }
    // Members of the names being added are replaced; the others are kept as they are.
    const std::vector<const Member*> kept = KeptMembers(existing.catalogue, adding.names);
    std::uint64_t total = adding.bytes;
    std::uint64_t keptBytes = 0;
    for (const Member* member : kept) {
        total = SaturatingSum(total, member->originalSize);
        keptBytes += member->originalSize;
    }
    if (total > kLargestArchiveTotal) {
        return Failure(RefusalOfTotal(total));
    }

    Report report;
    ArchiveWriter writer;
    if (!writer.Open(archive)) {
        return Failure(archive + " に書き込めません: " + writer.Error());
    }
    const auto writeFailure = [&]() {
        return Failure(archive + " に書き込めません: " + writer.Error(), report.details);
    };
    std::string failure;
    if (!CopyKept(existing, kept, writer, failure)) {
        if (failure.empty()) {
            return writeFailure();
        }
        return Failure(archive + ": " + failure);
    }
    const Added added = WriteAdded(adding, keptBytes, writer, report);
    if (!added.failure.empty()) {
        return Failure(added.failure, report.details);
    }
    const char end = '\0';
    if (added.sinkFailed || !writer.Append(&end, 1) || !writer.Finish()) {
        return writeFailure();
    }
    report.summary = FileNameOf(archive) + ": ファイル " + std::to_string(adding.paths.size()) +
                     " 個、" + std::to_string(added.original) + " -> " +
                     std::to_string(added.packed) + " バイト";
    if (!kept.empty()) {
        report.summary += " (ほかに元からのファイル " + std::to_string(kept.size()) + " 個)";
    }
    if (adding.names.empty()) {
        report.warnings = namesNothing;
    }
    return report;
}

} // namespace lzh
