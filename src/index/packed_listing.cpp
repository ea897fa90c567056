/*
 * Turns one listing into five byte blobs and reads them back for a search. PackListing gives a
 * block the same place in the folded texts, the record table and the shown strings, so one index
 * serves BlocksView and ShownView alike. ScanTexts reports a hit as an offset into the unpacked
 * texts, and BlocksView::IndexAt turns that offset into the index. The texts must be unpacked
 * first: BlocksView::Of checks its records against them, and ShownView::Of needs them as the LZ4
 * dictionary. Text and query words pass through the same bit hashes, which lets MayHold rule a
 * file out before anything is unpacked.
 */
#include "index/packed_listing.h"

#include "core/text.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <limits>
#include <lz4.h>
#include <string.h>

namespace {

// Uncompressed compares these first four bytes, so a blob of one kind is refused where another is
// expected. The channels and signature blobs carry no such mark.
constexpr char kTextsMagic[4] = {'D', 'V', 't', '4'};
constexpr char kBlocksMagic[4] = {'D', 'V', 'b', '4'};
constexpr char kShownMagic[4] = {'D', 'V', 's', '4'};
constexpr std::size_t kBlocksHeader = 12; // count, the day's base
// Three 32-bit numbers, then single bytes at 12 (hour) and 13 (open) and the channel in 14 and 15,
// low byte first. The record lambda in PackListing and BlocksView::Block must agree on this
// layout.
constexpr std::size_t kRecord = 16;       // end, start, stop, hour, open, channel
// Stands for an hour block, which belongs to no channel; BlocksView::Block gives it back as -1.
constexpr std::uint16_t kNoChannel = 0xFFFF;
// No listing comes near this; a blob claiming more is damaged.
constexpr std::uint32_t kMaxUnpackedBytes = 64U * 1024 * 1024;

// Signature: characters into one field of bits, character pairs into a second, runs of three into
// a third. Sized on listings of thousands of titles, where a file holds some 600 characters, 2,100
// pairs and 3,500 runs of three: a quarter to a third of each field is set.
constexpr int kCharShift = 11;
constexpr int kPairShift = 13;
constexpr int kTripleShift = 13;
constexpr std::uint32_t kCharBits = 1U << kCharShift;
constexpr std::uint32_t kPairBits = 1U << kPairShift;
constexpr std::uint32_t kTripleBits = 1U << kTripleShift;
// 2,048 + 8,192 + 8,192 bits make 2,304 bytes. MayHold knows a signature by this size alone, so a
// change to the hashes that keeps the size would make it misjudge signatures already stored.
constexpr std::size_t kSignatureBytes = (kCharBits + kPairBits + kTripleBits) / 8;

// Low byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void Put32(QByteArray& out, std::uint32_t value) {
    char bytes[4];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    }
    out.append(bytes, 4);
}

// The low half goes first. Going through unsigned keeps the bits of a negative time, which Get64
// turns back into the same negative number.
void Put64(QByteArray& out, qint64 value) {
    Put32(out, std::uint32_t(std::uint64_t(value) & 0xFFFFFFFFU));
    Put32(out, std::uint32_t(std::uint64_t(value) >> 32));
}

// Needs four readable bytes; the callers check the length beforehand. The cast to an unsigned byte
// matters where char is signed: 0xFF would otherwise widen to all ones and overwrite the bytes
// gathered so far.
std::uint32_t Get32(const char* at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | std::uint8_t(at[i]);
    }
    return value;
}

qint64 Get64(const char* at) {
    return qint64(std::uint64_t(Get32(at)) | (std::uint64_t(Get32(at + 4)) << 32));
}

void PutString(QByteArray& out, const QByteArray& text) {
    Put32(out, std::uint32_t(text.size()));
    out.append(text);
}

// Reads what PutString wrote, within [at, end); false when it does not fit.
bool GetString(const char*& at, const char* end, QString& text) {
    if (end - at < 4) {
        return false;
    }
    // at moves past the length before the text is known to fit, so after a false it no longer
    // marks the string's start and the caller has to give up the blob.
    const std::uint32_t size = Get32(at);
    at += 4;
    if (std::size_t(end - at) < size) {
        return false;
    }
    text = QString::fromUtf8(at, qsizetype(size));
    at += size;
    return true;
}

// The code points of UTF-8 bytes; a byte that starts no sequence stands for itself, so any bytes
// give the same characters on the writer's side and the query's.
template <typename Take> void EachCharacter(const char* begin, const char* end, Take take) {
    const auto* at = reinterpret_cast<const unsigned char*>(begin);
    const auto* stop = reinterpret_cast<const unsigned char*>(end);
    while (at < stop) {
        const unsigned lead = *at;
        // The lead byte alone gives the length, and following bytes are not checked. For E3 83 8B
        // the length is 3, the lead keeps 0x3, and two steps of six bits give 0x30CB.
        const int length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A sequence cut off by the end is taken byte by byte, so nothing past the end is read.
        if (stop - at < length) {
            take(std::uint32_t(lead));
            ++at;
            continue;
        }
        std::uint32_t code = length == 1 ? lead : lead & (0x7FU >> length);
        for (int i = 1; i < length; ++i) {
            code = (code << 6) | (at[i] & 0x3FU);
        }
        take(code);
        at += length;
    }
}

// Multiplies modulo 2^32 and keeps the top 11 bits, so the result stays below kCharBits: code 1
// gives bit 1265.
std::uint32_t CharBit(std::uint32_t code) {
    return (code * 0x9E3779B1U) >> (32 - kCharShift);
}

// The two characters get different multipliers so that a pair and its reverse as a rule set
// different bits. Adding kCharBits puts the result in the second field, bits 2,048 to 10,239.
std::uint32_t PairBit(std::uint32_t first, std::uint32_t second) {
    const std::uint32_t mixed = (first * 0x9E3779B1U) ^ (second * 0x85EBCA77U + 0x27D4EB2FU);
    return kCharBits + ((mixed * 0xC2B2AE3DU) >> (32 - kPairShift));
}

// The third field starts after the other two and covers bits 10,240 to 18,431, the last of the
// signature.
std::uint32_t TripleBit(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
    const std::uint32_t mixed =
        (first * 0x9E3779B1U) ^ (second * 0x85EBCA77U + 0x27D4EB2FU) ^ (third * 0x165667B1U);
    return kCharBits + kPairBits + ((mixed * 0xC2B2AE3DU) >> (32 - kTripleShift));
}

// Signature and PrepareScanWords both go through here, so the bits of a word are among those of a
// text that contains it. A three-letter word gives six: three characters, two pairs and one
// triple. A word of one character gives a single bit and so filters least.
template <typename Take> void EachBit(const char* begin, const char* end, Take take) {
    int seen = 0;
    std::uint32_t twoBefore = 0;
    std::uint32_t before = 0;
    EachCharacter(begin, end, [&](std::uint32_t code) {
        take(CharBit(code));
        if (seen >= 1) {
            take(PairBit(before, code));
        }
        if (seen >= 2) {
            take(TripleBit(twoBefore, before, code));
        }
        // Stops at 2, which is all the tests above need; until then the zeros in before and
        // twoBefore are not characters and must not be hashed.
        seen = std::min(seen + 1, 2);
        twoBefore = before;
        before = code;
    });
}

QByteArray Signature(const std::string& text) {
    QByteArray bits(qsizetype(kSignatureBytes), '\0');
    char* field = bits.data();
    EachBit(text.data(), text.data() + text.size(), [field](std::uint32_t bit) {
        // Bits count from the low end of each byte: bit 13 is mask 0x20 of byte 1. MayHold reads
        // them the same way.
        field[bit / 8] = char(field[bit / 8] | (1 << (bit % 8)));
    });
    return bits;
}

// Adds one block and its closing line break. Here just ASCII case is folded, so utf8 must be in
// NFKC already, and it must bring no line break of its own, since ScanTexts takes each one as a
// block's end. An empty text still adds one byte.
void AppendFolded(std::string& text, const QByteArray& utf8) {
    const std::size_t from = text.size();
    text.append(utf8.constData(), std::size_t(utf8.size()));
    std::transform(text.begin() + std::ptrdiff_t(from), text.end(),
                   text.begin() + std::ptrdiff_t(from), [](char c) { return AsciiLower(c); });
    // No word holds a line break, so no match runs from one block into the next.
    text.push_back('\n');
}

// magic, the unpacked size, then LZ4's block, against dictionary when one is given: the shown
// texts are mostly the folded texts again.
QByteArray Compressed(const char magic[4], const char* raw, std::size_t size,
                      std::string_view dictionary = {}) {
    QByteArray packed(qsizetype(8 + LZ4_compressBound(int(size))), Qt::Uninitialized);
    std::memcpy(packed.data(), magic, 4);
    const std::uint32_t rawSize = std::uint32_t(size);
    for (int i = 0; i < 4; ++i) {
        packed[4 + i] = char((rawSize >> (8 * i)) & 0xFF);
    }
    int written = 0;
    if (dictionary.empty()) {
        written = LZ4_compress_default(raw, packed.data() + 8, int(size), int(packed.size() - 8));
    } else {
        // LZ4 refers to the dictionary in place, so it must stay unchanged until the block is
        // written. Of a long dictionary LZ4 uses the last 64 KB.
        LZ4_stream_t* stream = LZ4_createStream();
        LZ4_loadDict(stream, dictionary.data(), int(dictionary.size()));
        written = LZ4_compress_fast_continue(stream, raw, packed.data() + 8, int(size),
                                             int(packed.size() - 8), 1);
        LZ4_freeStream(stream);
    }
    // LZ4 returns 0 when it fails. The blob is then the bare eight-byte header, which Uncompressed
    // refuses.
    packed.resize(8 + std::max(0, written));
    return packed;
}

// The dictionary must be the bytes given to Compressed, or empty if none were. After a false, raw
// may hold partial output and must not be used.
bool Uncompressed(const char magic[4], const char* data, std::size_t size, std::string& raw,
                  std::string_view dictionary = {}) {
    if (data == nullptr || size < 8 || std::memcmp(data, magic, 4) != 0) {
        return false;
    }
    // The claimed size is held to limits before memory is taken for it: 100 compressed bytes may
    // claim at most 25,516. The limits also keep the casts to int below in range.
    const std::uint32_t rawSize = Get32(data + 4);
    // LZ4 makes at most 255 bytes of one: a claim beyond that is damage, not worth the memory.
    if (rawSize > kMaxUnpackedBytes || rawSize > (size - 8) * 255 + 16 ||
        size - 8 > std::size_t(std::numeric_limits<int>::max())) {
        return false;
    }
    raw.resize(rawSize);
    const int read =
        dictionary.empty()
            ? LZ4_decompress_safe(data + 8, raw.data(), int(size - 8), int(rawSize))
            : LZ4_decompress_safe_usingDict(data + 8, raw.data(), int(size - 8), int(rawSize),
                                            dictionary.data(), int(dictionary.size()));
    return read == int(rawSize);
}

} // namespace

PackedListing PackListing(const ListingRead& read) {
    // The Julian day number of 1 January 1970. For a listing of 2 January 1970 the base is 86,400
    // - 32,400 = 54,000, which is 15:00 UTC on the first.
    constexpr qint64 kUnixEpochJulianDay = 2440588;
    // The broadcast day's 0:00 in Japan, which keeps +09:00 the year round.
    const qint64 base = (read.parts.date.toJulianDay() - kUnixEpochJulianDay) * 86400 - 9 * 3600;
    QByteArray table;
    QByteArray shown;
    std::string text;
    QByteArray channels;
    std::uint32_t count = 0;
    // Call it right after AppendFolded for the same block: the end it stores is the place of the
    // line break just added. Blocks "abc" and "de" get the ends 3 and 6, and the second begins at
    // 3 + 1.
    const auto record = [&](qint64 start, qint64 stop, int hour, bool open, std::uint16_t channel) {
        Put32(table, std::uint32_t(text.size() - 1));
        // Times are kept as signed 32-bit distances from the base, so a start before the day's
        // 0:00 survives as a negative number.
        Put32(table, std::uint32_t(std::int32_t(start - base)));
        Put32(table, std::uint32_t(std::int32_t(stop - base)));
        const char tail[4] = {char(hour), char(open ? 1 : 0), char(channel & 0xFF),
                              char(channel >> 8)};
        table.append(tail, 4);
        ++count;
    };
    if (read.programmesRead) {
        QHash<QByteArray, std::uint16_t> channelIndex;
        std::vector<std::pair<QByteArray, qint64>> firsts;
        for (const ProgrammeRow& programme : read.programmes) {
            auto found = channelIndex.find(programme.channel);
            if (found == channelIndex.end()) {
                // The size before the insertion becomes the channel's index, so channels are
                // numbered in the order they first appear among the programmes.
                found = channelIndex.insert(programme.channel, std::uint16_t(firsts.size()));
                firsts.emplace_back(programme.channel, programme.start);
            }
            qint64& first = firsts[*found].second;
            // The earliest start is sought explicitly, so the programmes need not come in order of
            // time.
            first = std::min(first, programme.start);
            AppendFolded(text, programme.search);
            record(programme.start, programme.stop, programme.hour, programme.open, *found);
            PutString(shown, programme.title);
            PutString(shown, programme.detail);
            PutString(shown, programme.marks);
            PutString(shown, programme.text);
        }
        Put32(channels, std::uint32_t(firsts.size()));
        for (const auto& [name, first] : firsts) {
            PutString(channels, name);
            Put64(channels, first);
        }
    } else {
        // An explicit count of zero lets ReadChannels return an empty list instead of failing.
        Put32(channels, 0);
        for (const auto& [hour, hourText] : read.blocks) {
            // Hours 0 to 3 belong to the night after the broadcast day: hour 1 starts 25 hours
            // after the base, hour 4 just 4.
            const qint64 start = base + qint64(hour < 4 ? hour + 24 : hour) * 3600;
            AppendFolded(text, hourText);
            record(start, start + 3600, hour, false, kNoChannel);
            // Compares the hour's text with its folded copy, which lies just before the final line
            // break. Text without capital ASCII letters comes out equal and is stored empty; "NHK"
            // became "nhk", so it is kept in full.
            const bool asStored =
                std::equal(hourText.cbegin(), hourText.cend(), text.cend() - 1 - hourText.size());
            // An hour has no title, detail or marks, but ShownView walks four strings a block, so
            // their empty places must be written.
            PutString(shown, {});
            PutString(shown, {});
            PutString(shown, {});
            PutString(shown, asStored ? QByteArray() : hourText);
        }
    }
    PackedListing packed;
    packed.texts = Compressed(kTextsMagic, text.data(), text.size());
    QByteArray blocks;
    blocks.reserve(qsizetype(kBlocksHeader) + table.size());
    Put32(blocks, count);
    Put64(blocks, base);
    blocks.append(table);
    packed.blocks = Compressed(kBlocksMagic, blocks.constData(), std::size_t(blocks.size()));
    QByteArray raw;
    raw.reserve(shown.size() + 4);
    Put32(raw, count);
    raw.append(shown);
    // The dictionary is the unpacked texts, not the compressed blob, so a reader has to unpack
    // those before it can read this one.
    packed.shown = Compressed(kShownMagic, raw.constData(), std::size_t(raw.size()), text);
    packed.channels = channels;
    packed.signature = Signature(text);
    return packed;
}

// The closing line break is checked because it ends the last block. Empty texts pass, as a listing
// without blocks has them.
bool UnpackTexts(const char* data, std::size_t size, std::string& text) {
    return Uncompressed(kTextsMagic, data, size, text) && (text.empty() || text.back() == '\n');
}

std::optional<BlocksView> BlocksView::Of(const char* data, std::size_t size,
                                         std::string_view text) {
    BlocksView view;
    if (!Uncompressed(kBlocksMagic, data, size, view.m_raw) || view.m_raw.size() < kBlocksHeader) {
        return std::nullopt;
    }
    view.m_count = Get32(view.m_raw.data());
    view.m_base = Get64(view.m_raw.data() + 4);
    // The exact size is required, so Block can reach any record below Count() without checking
    // again.
    if (view.m_raw.size() != kBlocksHeader + view.m_count * kRecord) {
        return std::nullopt;
    }
    // Each block's end past the one before, its line break in place, the last at the very end.
    std::size_t begin = 0;
    for (std::size_t i = 0; i < view.m_count; ++i) {
        const std::size_t end = Get32(view.m_raw.data() + kBlocksHeader + i * kRecord);
        // With the texts "abc\nde\n" the ends 3 and 6 pass: begin goes from 0 to 4 to 7, the size
        // of the texts. Rising ends are also what the binary search in IndexAt relies on.
        if (end < begin || end >= text.size() || text[end] != '\n') {
            return std::nullopt;
        }
        begin = end + 1;
    }
    if (begin != text.size()) {
        return std::nullopt;
    }
    return view;
}

// The index must be below Count(); it is not checked here. A begin is not stored but taken as one
// past the end of the block before.
PackedBlock BlocksView::Block(std::size_t index) const {
    const char* record = m_raw.data() + kBlocksHeader + index * kRecord;
    PackedBlock block;
    block.begin = index == 0 ? 0 : Get32(record - kRecord) + 1;
    block.end = Get32(record);
    // The signed cast restores a negative distance; without it a start before the base would land
    // some 136 years late.
    block.start = m_base + std::int32_t(Get32(record + 4));
    block.stop = m_base + std::int32_t(Get32(record + 8));
    block.hour = std::uint8_t(record[12]);
    block.open = record[13] != 0;
    const unsigned channel = std::uint8_t(record[14]) | (unsigned(std::uint8_t(record[15])) << 8);
    block.channel = channel == kNoChannel ? -1 : int(channel);
    return block;
}

// With the ends 3 and 6, offset 3 (the line break) still gives block 0, offset 4 gives block 1 and
// offset 7 gives 2, which is Count().
std::size_t BlocksView::IndexAt(std::size_t offset) const {
    std::size_t low = 0;
    std::size_t high = m_count;
    // The first block that ends at or after the offset.
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (Get32(m_raw.data() + kBlocksHeader + middle * kRecord) < offset) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// The list is in the order PackedBlock::channel counts in. BlocksView does not see this list, so
// compare a channel number with its size before using it as an index.
std::optional<std::vector<ChannelStart>> ReadChannels(const QByteArray& channels) {
    const char* at = channels.constData();
    const char* end = at + channels.size();
    if (end - at < 4) {
        return std::nullopt;
    }
    const std::uint32_t count = Get32(at);
    at += 4;
    // Each at least a length and a start.
    if (count > std::size_t(end - at) / 12) {
        return std::nullopt;
    }
    std::vector<ChannelStart> read(count);
    for (ChannelStart& channel : read) {
        if (!GetString(at, end, channel.name) || end - at < 8) {
            return std::nullopt;
        }
        channel.firstStart = Get64(at);
        at += 8;
    }
    return read;
}

// Text must be the very texts the blob was packed with. A raw LZ4 block carries no checksum, so
// the walk below proves that the strings fit, not that their content is right.
std::optional<ShownView> ShownView::Of(const QByteArray& shown, std::string_view text) {
    ShownView view;
    if (!Uncompressed(kShownMagic, shown.constData(), std::size_t(shown.size()), view.m_raw,
                      text) ||
        view.m_raw.size() < 4) {
        return std::nullopt;
    }
    const char* const begin = view.m_raw.data();
    const char* at = begin + 4;
    const char* end = begin + view.m_raw.size();
    const std::uint32_t count = Get32(begin);
    // Each at least four lengths.
    if (count > std::size_t(end - at) / 16) {
        return std::nullopt;
    }
    view.m_offsets.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Offsets rather than pointers, because the view is moved out to the caller and a short
        // string's bytes move with it.
        view.m_offsets.push_back(std::uint32_t(at - begin));
        for (int string = 0; string < 4; ++string) {
            // The order counts: the length is read only once four bytes are known to be there.
            if (end - at < 4 || std::size_t(end - at - 4) < Get32(at)) {
                return std::nullopt;
            }
            at += 4 + Get32(at);
        }
    }
    return view;
}

// The index must be below Count(). The results of GetString can be ignored because Of has already
// walked these lengths. An hour's empty text means that the caller shows the folded text instead.
ShownBlock ShownView::Block(std::size_t index) const {
    ShownBlock block;
    const char* at = m_raw.data() + m_offsets[index];
    const char* end = m_raw.data() + m_raw.size();
    // Checked whole by Of.
    GetString(at, end, block.title);
    GetString(at, end, block.detail);
    GetString(at, end, block.marks);
    GetString(at, end, block.text);
    return block;
}

// The words must come in NFKC already; here they become UTF-8 with small ASCII letters, as
// AppendFolded stores the texts.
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
        const std::string& folded = scan.words.back();
        EachBit(folded.data(), folded.data() + folded.size(),
                [&scan](std::uint32_t bit) { scan.bits.push_back(bit); });
    }
    // Excluded words add no bits: a file without them may still hold hits, so their absence must
    // not rule it out.
    for (const QString& word : excluded) {
        scan.excluded.push_back(utf8(word));
    }
    // The longest word is the rarest as a rule: it finds the candidates.
    std::stable_sort(
        scan.words.begin(), scan.words.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // Words often share characters; sorting brings equal bits together so that unique can drop
    // them and MayHold tests each once.
    std::sort(scan.bits.begin(), scan.bits.end());
    scan.bits.erase(std::unique(scan.bits.begin(), scan.bits.end()), scan.bits.end());
    return scan;
}

// True is no promise: bits can coincide, and the words may stand in different blocks of the file.
// ScanTexts gives the real answer. Without any bits the result is true as well.
bool MayHold(const char* signature, std::size_t size, const ScanWords& words) {
    if (signature == nullptr || size != kSignatureBytes) {
        return true;
    }
    return std::all_of(words.bits.cbegin(), words.bits.cend(), [signature](std::uint32_t bit) {
        return (std::uint8_t(signature[bit / 8]) >> (bit % 8) & 1U) != 0;
    });
}

void ScanTexts(std::string_view text, const ScanWords& words, std::vector<std::uint32_t>& hits) {
    // A query without wanted words finds nothing, even if it excludes some. As the longest word
    // comes first, an empty first word means that all are empty.
    if (words.words.empty() || words.words.front().empty()) {
        return;
    }
    const char* const data = text.data();
    const std::size_t size = text.size();
    const std::string& first = words.words.front();
    std::size_t from = 0;
    while (from < size) {
        // Searches for the longest word and looks at the block around each find. In "abc\nnhk
        // news\n" with "news" and "nhk", the find is at 8, the block runs from 4 to 12, "nhk" is
        // in it, and 4 is the hit.
        const void* found = ::memmem(data + from, size - from, first.data(), first.size());
        if (found == nullptr) {
            return;
        }
        const auto at = std::size_t(static_cast<const char*>(found) - data);
        const void* lineEnd = std::memchr(data + at, '\n', size - at);
        const std::size_t end =
            lineEnd == nullptr ? size : std::size_t(static_cast<const char*>(lineEnd) - data);
        // Looking back no further than from is enough, as from is always the start of a block.
        const void* lineStart = ::memrchr(data + from, '\n', at - from);
        const std::size_t begin = lineStart == nullptr
                                      ? from
                                      : std::size_t(static_cast<const char*>(lineStart) - data) + 1;
        const auto holds = [data, begin, end](const std::string& word) {
            return ::memmem(data + begin, end - begin, word.data(), word.size()) != nullptr;
        };
        if (std::all_of(words.words.begin() + 1, words.words.end(), holds) &&
            std::none_of(words.excluded.begin(), words.excluded.end(), holds)) {
            hits.push_back(std::uint32_t(begin));
        }
        // Goes on after this block's line break, so a block that holds the word several times is
        // reported once and the hits come in rising order.
        from = end + 1;
    }
}
