/*
 * Keeps each file's blocks as one folded byte string with a table of offsets, and searches it by
 * plain byte comparison. AddBlock folds text as it is stored and PrepareScanWords folds the query
 * the same way; the two must stay in step or matches are lost. ScanBlocks splits the files among
 * threads, and ScanFile lets the first word pick candidate blocks before it tests the other words
 * and the exclusions.
 */
#include "index/block_texts.h"

#include "core/posix/cores.h"
#include "core/text.h"

#include <algorithm>
#include <cstring>
#include <string.h>
#include <thread>

namespace {

// Threads of one scan; the machine is shared with the window and the harvest.
constexpr unsigned kMaxScanThreads = 4;
// Below this many bytes one thread is quicker than starting others.
constexpr std::size_t kBytesPerThread = 2 * 1024 * 1024;

bool Holds(const char* begin, const char* end, const std::string& word) {
    return ::memmem(begin, std::size_t(end - begin), word.data(), word.size()) != nullptr;
}

// Needs a first word that is not empty, which ScanBlocks makes sure of.
void ScanFile(const TextFile& file, std::uint32_t fileIndex, const ScanWords& words,
              std::vector<BlockRef>& hits) {
    const char* const text = file.text.data();
    const std::string& first = words.words.front();
    std::size_t from = 0;
    std::size_t block = 0;
    while (from < file.text.size()) {
        const void* found =
            ::memmem(text + from, file.text.size() - from, first.data(), first.size());
        if (found == nullptr) {
            return;
        }
        const auto at = std::size_t(static_cast<const char*>(found) - text);
        // Matches come in rising order, so the block index only moves forward. With blocks at 0-5
        // and 6-10, a match at 7 passes the first (5 <= 7) and stops at the second (10 > 7).
        while (block < file.blocks.size() && file.blocks[block].end <= at) {
            ++block;
        }
        if (block == file.blocks.size()) {
            return;
        }
        const TextBlock& hit = file.blocks[block];
        const char* begin = text + hit.begin;
        const char* end = text + hit.end;
        const auto holds = [begin, end](const std::string& word) {
            return Holds(begin, end, word);
        };
        if (std::all_of(words.words.begin() + 1, words.words.end(), holds) &&
            std::none_of(words.excluded.begin(), words.excluded.end(), holds)) {
            hits.push_back({fileIndex, std::uint32_t(block)});
        }
        // Resumes after the block's line break, so a block that repeats the word gives one hit.
        from = hit.end + 1;
        ++block;
    }
}

} // namespace

void TextFile::AddBlock(qint64 blockId, int hour, const char* utf8, std::size_t size) {
    // An hour of the broadcast day: 4 .. 23, then 0 .. 3 of the next morning, Japan time.
    constexpr qint64 kUnixEpochJulianDay = 2440588;
    // Midnight in Japan comes nine hours before midnight UTC. For the epoch day dayStart is
    // -32400, so hour 4 starts at -18000, while hour 2 counts as 26 and starts at 61200.
    const qint64 dayStart = (day - kUnixEpochJulianDay) * 86400 - 9 * 3600;
    const qint64 start = dayStart + qint64(hour < 4 ? hour + 24 : hour) * 3600;
    AddBlock(blockId, hour, start, start + 3600, utf8, size);
}

void TextFile::AddBlock(qint64 blockId, int hour, qint64 start, qint64 stop, const char* utf8,
                        std::size_t size) {
    TextBlock block;
    block.id = blockId;
    block.hour = hour;
    block.start = start;
    block.stop = stop;
    block.begin = std::uint32_t(text.size());
    text.append(utf8, size);
    char folded = 0;
    // The pointer is taken after the append, which may move the buffer. Each changed byte leaves a
    // bit in folded ('A' to 'a' leaves 0x20), and one such bit makes asStored false.
    for (char* c = text.data() + block.begin; c != text.data() + text.size(); ++c) {
        const char lower = AsciiLower(*c);
        folded |= char(lower ^ *c);
        *c = lower;
    }
    block.asStored = folded == 0;
    block.end = std::uint32_t(text.size());
    // No word holds a line break, so no match runs from one block into the next.
    text.push_back('\n');
    blocks.push_back(block);
}

ScanWords PrepareScanWords(const QStringList& words, const QStringList& excluded) {
    ScanWords scan;
    const auto utf8 = [](const QString& word) {
        const QByteArray bytes = word.toUtf8();
        std::string folded(bytes.constData(), std::size_t(bytes.size()));
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](char c) { return AsciiLower(c); });
        return folded;
    };
    for (const QString& word : words) {
        scan.words.push_back(utf8(word));
    }
    for (const QString& word : excluded) {
        scan.excluded.push_back(utf8(word));
    }
    // The longest word is the rarest as a rule: it finds the candidates.
    std::stable_sort(
        scan.words.begin(), scan.words.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return scan;
}

std::vector<BlockRef> ScanBlocks(const std::vector<const TextFile*>& files,
                                 const ScanWords& words) {
    std::vector<BlockRef> hits;
    // The longest word stands first, so an empty front means that no word has any bytes.
    if (words.words.empty() || words.words.front().empty()) {
        return hits;
    }
    std::size_t bytes = 0;
    for (const TextFile* file : files) {
        bytes += file->text.size();
    }
    // At most one thread for each full kBytesPerThread, yet at least one: 5 MiB on eight cores
    // gives min(8, 4) = 4, cut to 5 / 2 = 2.
    const unsigned threads =
        std::clamp<unsigned>(std::min<unsigned>(posix::UsableCores(), kMaxScanThreads), 1u,
                             unsigned(std::max<std::size_t>(1, bytes / kBytesPerThread)));
    // Contiguous shares, so the hits come back in the files' order.
    std::vector<std::vector<BlockRef>> shares(threads);
    const auto scanShare = [&](unsigned share) {
        // Ten files over four threads split as 0-2, 2-5, 5-7 and 7-10, upper ends excluded. Each
        // thread appends to its own vector, so no lock is needed.
        const std::size_t from = files.size() * share / threads;
        const std::size_t to = files.size() * (share + 1) / threads;
        for (std::size_t i = from; i < to; ++i) {
            ScanFile(*files[i], std::uint32_t(i), words, shares[share]);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned share = 1; share < threads; ++share) {
        workers.emplace_back(scanShare, share);
    }
    scanShare(0);
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (std::vector<BlockRef>& share : shares) {
        hits.insert(hits.end(), share.begin(), share.end());
    }
    return hits;
}
