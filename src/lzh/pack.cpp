#include "core/posix/atomic_file.h"
#include "core/posix/cores.h"
#include "core/posix/file_reader.h"
#include "core/posix/plain_files.h"
#include "lzh/archive.h"
#include "lzh/encoder.h"
#include "lzh/files.h"
#include "lzh/format.h"
#include "lzh/pattern.h"
#include "lzh/progress.h"
#include "lzh/workers.h"

#include <ctime>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

namespace lzh {
namespace {

constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
constexpr std::size_t kReadPiece = std::size_t{1} << 16;
// Members up to this size are packed on the worker threads, whose results wait in memory for
// their turn; a larger one is packed where it is written, in two passes over the file (one to
// learn its packed size for the header, one to write), so that no file is ever held whole.
constexpr std::uint64_t kPackedInMemory = std::uint64_t{256} << 10;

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
                return m_file->Write(bytes, static_cast<std::int64_t>(size));
            }
        }
        m_buffer.append(bytes, size);
        return true;
    }
    bool Finish() { return FlushBuffer() && m_file->Commit(); }
    const std::string& Error() const { return m_file->ErrorString(); }

private:
    bool FlushBuffer() {
        const bool ok = m_file->Write(m_buffer.data(), static_cast<std::int64_t>(m_buffer.size()));
        m_buffer.clear();
        return ok;
    }

    std::optional<posix::AtomicFile> m_file;
    std::string m_buffer;
};

// Receives a member's data as it is made: the packed bytes, or the file's own bytes when stored.
using DataSink = std::function<bool(const std::uint8_t*, std::size_t)>;

struct Pass {
    std::string failure; // empty when the file was read to its end
    bool sinkFailed = false;
    std::uint64_t originalSize = 0;
    std::uint64_t packedSize = 0;
    std::uint16_t crc = 0;
};

// Reads file from its start in pieces, packing them (or passing them on as they are when
// compress is false) into sink.
Pass StreamFile(posix::RegularFile& file, bool compress, const DataSink& sink) {
    Pass pass;
    if (::lseek(file.Descriptor(), 0, SEEK_SET) != 0) {
        pass.failure = "ファイルを読み直せません";
        return pass;
    }
    std::vector<std::uint8_t> piece(kReadPiece);
    std::vector<std::uint8_t> packed;
    std::optional<Lh5Encoder> encoder;
    if (compress) {
        encoder.emplace(packed);
    }
    auto drain = [&]() {
        if (!packed.empty()) {
            pass.packedSize += packed.size();
            if (!sink(packed.data(), packed.size())) {
                pass.sinkFailed = true;
            }
            packed.clear();
        }
        return !pass.sinkFailed;
    };
    for (;;) {
        const std::int64_t got = file.Read(reinterpret_cast<char*>(piece.data()),
                                           static_cast<std::int64_t>(piece.size()));
        if (got < 0) {
            pass.failure = file.Reason();
            return pass;
        }
        if (got == 0) {
            break;
        }
        const auto size = static_cast<std::size_t>(got);
        pass.originalSize += size;
        if (pass.originalSize > kLargestMember) {
            pass.failure = "ファイルが大きすぎます";
            return pass;
        }
        pass.crc = Crc16(pass.crc, piece.data(), size);
        if (encoder) {
            encoder->Feed(piece.data(), size);
            if (!drain()) {
                return pass;
            }
        } else {
            pass.packedSize += size;
            if (!sink(piece.data(), size)) {
                pass.sinkFailed = true;
                return pass;
            }
        }
    }
    if (encoder) {
        encoder->Finish();
        drain();
    }
    return pass;
}

struct Packed {
    std::string failure; // empty when packed
    bool compressed = false;
    std::uint64_t originalSize = 0;
    std::int64_t modified = 0;
    std::uint16_t crc = 0;
    std::vector<std::uint8_t> data;
};

posix::RegularFile OpenMember(const std::string& path, Packed& out) {
    posix::RegularFile file = posix::RegularFile::Open(
        path, static_cast<std::int64_t>(kLargestMember), posix::LinkRule::Refuse);
    if (!file.IsOpen()) {
        out.failure = file.Reason();
    } else {
        out.modified = static_cast<std::int64_t>(file.Status().st_mtim.tv_sec);
    }
    return file;
}

// A member small enough to wait in memory: packed, or stored when packing does not help.
Packed PackInMemory(posix::RegularFile& file, Packed out) {
    const Pass packed = StreamFile(file, true, [&out](const std::uint8_t* data, std::size_t size) {
        out.data.insert(out.data.end(), data, data + size);
        return true;
    });
    if (!packed.failure.empty()) {
        out.failure = packed.failure;
        return out;
    }
    out.originalSize = packed.originalSize;
    out.crc = packed.crc;
    out.compressed = packed.packedSize < packed.originalSize;
    if (!out.compressed) {
        out.data.clear();
        const Pass stored =
            StreamFile(file, false, [&out](const std::uint8_t* data, std::size_t size) {
                out.data.insert(out.data.end(), data, data + size);
                return true;
            });
        if (!stored.failure.empty() || stored.crc != packed.crc ||
            stored.originalSize != packed.originalSize) {
            out.failure =
                stored.failure.empty() ? std::string("読み込み中に変わりました") : stored.failure;
        }
    }
    return out;
}

// What the workers hand over: a member packed, or only opened when it is packed at its turn.
struct Prepared {
    Packed packed;
    std::optional<posix::RegularFile> large;
};

Prepared Prepare(const std::string& path) {
    Prepared prepared;
    posix::RegularFile file = OpenMember(path, prepared.packed);
    if (!file.IsOpen()) {
        return prepared;
    }
    if (static_cast<std::uint64_t>(file.Status().st_size) > kPackedInMemory) {
        prepared.large.emplace(std::move(file));
        return prepared;
    }
    prepared.packed = PackInMemory(file, std::move(prepared.packed));
    return prepared;
}

struct Written {
    std::string failure; // the file's fault, empty when none
    bool writeFailed = false;
    bool compressed = false;
    std::uint64_t originalSize = 0;
    std::uint64_t packedSize = 0;
};

// A large member: its packed size measured first, then the header and the data written.
Written WriteLarge(posix::RegularFile& file, std::int64_t modified, const std::string& storedName,
                   ArchiveWriter& writer) {
    Written written;
    const Pass measured =
        StreamFile(file, true, [](const std::uint8_t*, std::size_t) { return true; });
    if (!measured.failure.empty()) {
        written.failure = measured.failure;
        return written;
    }
    written.compressed = measured.packedSize < measured.originalSize;
    written.originalSize = measured.originalSize;
    written.packedSize = written.compressed ? measured.packedSize : measured.originalSize;
    const std::string header =
        Level2Header(written.compressed ? "-lh5-" : "-lh0-", storedName, written.packedSize,
                     written.originalSize, modified, measured.crc);
    if (!writer.Append(header.data(), header.size())) {
        written.writeFailed = true;
        return written;
    }
    const Pass data = StreamFile(file, written.compressed,
                                 [&writer](const std::uint8_t* bytes, std::size_t size) {
                                     return writer.Append(bytes, size);
                                 });
    if (data.sinkFailed) {
        written.writeFailed = true;
    } else if (!data.failure.empty()) {
        written.failure = data.failure;
    } else if (data.crc != measured.crc || data.originalSize != measured.originalSize ||
               data.packedSize != written.packedSize) {
        written.failure = "読み込み中に変わりました";
    }
    return written;
}

// The file name part of archive up to its last dot, as the name of an empty archive's entry.
std::string CompleteBaseName(const std::string& archive) {
    const std::string name = FileNameOf(archive);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

Report Pack(const std::string& archive, const std::string& folder, const std::string& pattern) {
    Report report;
    bool folderFound = false;
    // "*.*" means every file, as the other installations' platform reads it.
    const std::string wildcard = pattern == "*.*" ? std::string("*") : pattern;
    std::vector<std::string> names;
    for (std::string& name : posix::PlainFilesIn(folder, &folderFound)) {
        if (MatchesPattern(wildcard, name)) {
            names.push_back(std::move(name));
        }
    }
    if (!folderFound) {
        return Failure("フォルダ " + folder + " を読み込めません");
    }
    std::vector<std::string> paths;
    std::vector<std::string> storedNames;
    for (const std::string& name : names) {
        paths.push_back(JoinPath(folder, name));
        storedNames.push_back(EncodeName(name));
    }

    ArchiveWriter writer;
    if (!writer.Open(archive)) {
        return Failure(archive + " に書き込めません: " + writer.Error());
    }
    const auto writeFailure = [&]() {
        return Failure(archive + " に書き込めません: " + writer.Error(), report.details);
    };
    // Members are packed on worker threads and written in order.
    OrderedWorkers<Prepared> pipeline(paths.size(), posix::UsableCores(),
                                      [&paths](std::size_t i) { return Prepare(paths[i]); });
    std::uint64_t totalOriginal = 0;
    std::uint64_t totalPacked = 0;
    NoteProgress(0, paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Prepared& member = pipeline.Wait(i);
        Written written;
        if (!member.packed.failure.empty()) {
            written.failure = member.packed.failure;
        } else if (member.large) {
            written = WriteLarge(*member.large, member.packed.modified, storedNames[i], writer);
        } else {
            const Packed& packed = member.packed;
            const std::string header =
                Level2Header(packed.compressed ? "-lh5-" : "-lh0-", storedNames[i],
                             packed.data.size(), packed.originalSize, packed.modified, packed.crc);
            written.writeFailed = !writer.Append(header.data(), header.size()) ||
                                  !writer.Append(packed.data.data(), packed.data.size());
            written.compressed = packed.compressed;
            written.originalSize = packed.originalSize;
            written.packedSize = packed.data.size();
        }
        if (!written.failure.empty()) {
            return Failure(names[i] + " を読み込めません: " + written.failure, report.details);
        }
        if (written.writeFailed) {
            return writeFailure();
        }
        totalOriginal += written.originalSize;
        totalPacked += written.packedSize;
        report.details += written.compressed ? "-lh5- " : "-lh0- ";
        report.details += names[i];
        report.details += '\n';
        pipeline.Done(i);
        NoteProgress(i + 1, paths.size());
    }
    pipeline.Stop();
    if (paths.empty()) {
        // Other archivers take a file for an archive only by its first header: an empty one holds
        // a folder entry alone, which extraction passes over.
        const std::string header = Level2Header("-lhd-", EncodeName(CompleteBaseName(archive)), 0,
                                                0, std::time(nullptr), 0);
        if (!writer.Append(header.data(), header.size())) {
            return writeFailure();
        }
    }
    const char end = '\0';
    if (!writer.Append(&end, 1) || !writer.Finish()) {
        return writeFailure();
    }
    report.summary = FileNameOf(archive) + ": ファイル " + std::to_string(paths.size()) + " 個、" +
                     std::to_string(totalOriginal) + " -> " + std::to_string(totalPacked) +
                     " バイト";
    return report;
}

} // namespace lzh
