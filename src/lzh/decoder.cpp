/*
 * Turns a packed stream into exactly the declared number of bytes, block by block: each block
 * opens with a symbol count and three Huffman tables, then its literals and matches follow. Run
 * drives the work: BitReader loads packed bytes into a 64-bit word, HuffmanDecoder turns its bits
 * into symbols, and the output gathers in one history buffer that Flush passes to the sink. The
 * tables and symbols share one reader, so they must be read in stream order, and decoding a symbol
 * relies on an earlier Refill.
 */
#include "lzh/decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace lzh {
namespace {

constexpr int kLiteralCount = 256;
constexpr int kCodeCount = 510; // literals and the lengths 3 to 256
constexpr int kCodeBits = 9;
constexpr int kLengthTreeCount = 19;
constexpr int kLengthTreeBits = 5;
constexpr int kMaxCodeLength = 16;
constexpr int kMinMatch = 3;
constexpr std::size_t kFlushSize = std::size_t{1} << 20;
constexpr std::size_t kInputSize = std::size_t{1} << 18;
// Room past the end for a match's word-wise copy and for one match beyond the flush mark.
constexpr std::size_t kCopyOvershoot = 512;

// Unread bits sit at the top of m_bits, the next one in bit 63; m_count says how many are loaded.
// Peek and Skip do not check that count, so the caller must have refilled.
class BitReader {
public:
    // A member's packed bytes are about its size or less: a small one needs no large buffer to
    // clear.
    BitReader(DecodeSource& source, std::uint64_t originalSize)
        : m_source(source), m_input(static_cast<std::size_t>(
                                std::min<std::uint64_t>(kInputSize, originalSize + 1024))) {}

    // Keeps at least 57 bits ready; past the end the stream reads as zeros, counted.
    void Refill() {
        while (m_count <= 56) {
            std::uint64_t byte = 0;
            if (m_next == m_end) [[unlikely]] {
                Fill();
            }
            if (m_next < m_end) {
                byte = *m_next++;
            } else {
                // A missing byte still counts as eight loaded bits, so decoding needs no end check
                // per byte; Overrun tells afterwards whether any were used.
                ++m_overrun;
            }
            m_bits |= byte << (56 - m_count);
            m_count += 8;
        }
    }
    std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(m_bits >> (64 - n)); }
    void Skip(int n) {
        m_bits <<= n;
        m_count -= n;
    }
    std::uint32_t Get(int n) {
        // Peek(0) would shift a 64-bit value by 64, which is undefined; Run asks for zero bits
        // when the slot is 1.
        if (n == 0) {
            return 0;
        }
        if (m_count < n) {
            Refill();
        }
        const std::uint32_t value = Peek(n);
        Skip(n);
        return value;
    }
    // True once more bits were taken than the stream holds.
    bool Overrun() const { return m_overrun * 8 > static_cast<std::size_t>(m_count); }

private:
    void Fill() {
        if (m_ended) {
            return;
        }
        const std::size_t got = m_source.Read(m_input.data(), m_input.size());
        m_ended = got < m_input.size();
        m_next = m_input.data();
        m_end = m_next + got;
    }

    DecodeSource& m_source;
    std::vector<std::uint8_t> m_input;
    bool m_ended = false;
    const std::uint8_t* m_next = nullptr;
    const std::uint8_t* m_end = nullptr;
    std::uint64_t m_bits = 0;
    int m_count = 0;
    // Zero bytes made up past the end. They are the last in m_bits, so none was used while they
    // fit in m_count: with 3 of them, 30 bits left is fine, but 20 left means 4 were consumed.
    // Refill adds 8 to both sides and never changes the answer.
    std::size_t m_overrun = 0;
};

// Canonical Huffman decoding: a table for short codes, counting for the rest.
class HuffmanDecoder {
public:
    static constexpr int kFastBits = 10;

    // A table of one symbol costs no bits: Decode returns it without touching the reader.
    void SetSingle(int symbol) {
        m_single = symbol;
        m_valid = true;
    }

    bool Build(const std::uint8_t* lengths, int n) {
        m_single = -1;
        m_valid = false;
        std::array<int, kMaxCodeLength + 2> offsets{};
        m_counts.fill(0);
        for (int i = 0; i < n; ++i) {
            ++m_counts[lengths[i]];
        }
        m_counts[0] = 0;
        // left counts the free codes at each length. Lengths 1, 2, 2 give 1, then 0, a full set;
        // three codes of length 1 give -1 and are refused. A set with codes left over passes, and
        // Decode returns -1 if one of those turns up.
        int left = 1;
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            left = (left << 1) - m_counts[length];
            if (left < 0) {
                return false; // oversubscribed
            }
        }
        // A counting sort by length, then by symbol number; both lookups in Decode rely on this
        // order.
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            offsets[length + 1] = offsets[length] + m_counts[length];
        }
        for (int i = 0; i < n; ++i) {
            if (lengths[i] != 0) {
                m_symbols[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
            }
        }
        m_fast.fill(0);
        std::uint32_t code = 0;
        int index = 0;
        for (int length = 1; length <= kFastBits; ++length) {
            for (int k = 0; k < m_counts[length]; ++k, ++index, ++code) {
                // Each 10-bit value that begins with this code gets the same entry: code 10 of
                // length 2 fills 512 to 767. The length is at least 1, so no entry is 0, and 0 is
                // left to mean a longer code or none.
                const std::uint32_t first = code << (kFastBits - length);
                const std::uint32_t last = (code + 1) << (kFastBits - length);
                const auto entry = static_cast<std::uint16_t>((m_symbols[index] << 5) | length);
                for (std::uint32_t e = first; e < last; ++e) {
                    m_fast[e] = entry;
                }
            }
            code <<= 1;
        }
        m_valid = true;
        return true;
    }

    // The reader holds at least 16 bits. Returns -1 for a code that is not in the table.
    int Decode(BitReader& reader) const {
        if (m_single >= 0) {
            return m_single;
        }
        const std::uint16_t entry = m_fast[reader.Peek(kFastBits)];
        if (entry != 0) {
            reader.Skip(entry & 0x1F);
            return entry >> 5;
        }
        const std::uint32_t bits = reader.Peek(kMaxCodeLength);
        // first is the lowest code of the current length, index the place of its symbol. In small
        // numbers, with lengths 1, 2, 2 and bits 10: at length 1, code 1 is not below count 1, so
        // index becomes 1 and first 2; at length 2, code is 2, the difference 0, and m_symbols[1]
        // is the answer.
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            code |= static_cast<int>((bits >> (kMaxCodeLength - length)) & 1);
            const int count = m_counts[length];
            if (code - first < count) {
                reader.Skip(length);
                return m_symbols[index + code - first];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

    bool Valid() const { return m_valid; }

private:
    std::array<std::uint16_t, 1 << kFastBits> m_fast{};
    std::array<int, kMaxCodeLength + 1> m_counts{};
    std::array<std::uint16_t, kCodeCount> m_symbols{};
    int m_single = -1;
    bool m_valid = false;
};

class Decoder {
public:
    // The history never grows past the member: a small one decodes in a buffer of its size.
    Decoder(int dictionaryBits, DecodeSource& packed, std::uint64_t originalSize, DecodeSink& sink)
        : m_reader(packed, originalSize), m_sink(sink), m_window(std::size_t{1} << dictionaryBits),
          m_positionCount(dictionaryBits + 1), m_positionBits(dictionaryBits <= 13 ? 4 : 5),
          m_buffer(static_cast<std::size_t>(
                       std::min<std::uint64_t>(m_window + kFlushSize, originalSize)) +
                   kCopyOvershoot) {}

    DecodeResult Run(std::uint64_t originalSize) {
        std::uint64_t produced = 0;
        std::uint32_t blockLeft = 0;
        while (produced < originalSize) {
            // One refill covers a symbol's step: at most 16 bits for the code, 16 for the slot and
            // 15 for the distance, 47 of the 57 loaded.
            m_reader.Refill();
            if (m_reader.Overrun()) {
                return DecodeResult::Corrupt;
            }
            if (blockLeft == 0) {
                blockLeft = m_reader.Get(16);
                // The field has 16 bits, so a block of 65536 symbols is stored as 0.
                if (blockLeft == 0) {
                    blockLeft = 0x10000;
                }
                if (!ReadTrees()) {
                    return DecodeResult::Corrupt;
                }
                m_reader.Refill();
            }
            --blockLeft;
            const int code = m_codes.Decode(m_reader);
            if (code < 0) {
                return DecodeResult::Corrupt;
            }
            if (code < kLiteralCount) {
                m_buffer[m_position++] = static_cast<std::uint8_t>(code);
                ++produced;
            } else {
                const std::size_t length = static_cast<std::size_t>(code) -
                                           std::size_t{kLiteralCount} + std::size_t{kMinMatch};
                const int slot = m_positions.Decode(m_reader);
                if (slot < 0) {
                    return DecodeResult::Corrupt;
                }
                // Slot 0 is distance 1; a higher slot s covers 2^(s-1)+1 to 2^s, picked by s-1
                // extra bits. Slot 4 with extra bits 101 gives 1 + 8 + 5 = 14. The highest slot
                // ends exactly at the window size, so no distance reaches past the history Flush
                // keeps.
                std::size_t distance = 1;
                if (slot > 0) {
                    distance += (std::size_t{1} << (slot - 1)) + m_reader.Get(slot - 1);
                }
                // Must come before the copy: the first test keeps the source within decoded bytes,
                // the second keeps m_position inside a buffer that may be only as large as the
                // member.
                if (distance > produced || length > originalSize - produced) {
                    return DecodeResult::Corrupt;
                }
                Copy(distance, length);
                produced += length;
            }
            if (m_position >= m_window + kFlushSize && !Flush(false)) {
                return DecodeResult::Stopped;
            }
        }
        // The check in the loop sees only earlier steps; the last symbol may itself have run past
        // the end.
        if (m_reader.Overrun()) {
            return DecodeResult::Corrupt;
        }
        return Flush(true) ? DecodeResult::Ok : DecodeResult::Stopped;
    }

private:
    // Whole words where the distance allows; the buffer has room for the overshoot.
    void Copy(std::size_t distance, std::size_t length) {
        std::uint8_t* base = m_buffer.data();
        const std::size_t from = m_position - distance;
        // From distance 8 on, each loaded word lies wholly before the bytes being written. Below
        // that, a match reads bytes it has just written (distance 1 repeats the last byte), so it
        // must go byte by byte.
        if (distance >= 8) {
            for (std::size_t i = 0; i < length; i += 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, base + from + i, 8);
                std::memcpy(base + m_position + i, &word, 8);
            }
        } else {
            for (std::size_t i = 0; i < length; ++i) {
                base[m_position + i] = base[from + i];
            }
        }
        m_position += length;
    }

    // Hands over all but the last window of history, or everything at the end.
    bool Flush(bool all) {
        // The window kept back has not been written yet: it moves to the front and leads the next
        // write, so the sink gets each byte once and in order.
        const std::size_t keep = all ? 0 : m_window;
        if (m_position <= keep) {
            return true;
        }
        const std::size_t ready = m_position - keep;
        if (!m_sink.Write(m_buffer.data(), ready)) {
            return false;
        }
        std::memmove(m_buffer.data(), m_buffer.data() + ready, keep);
        m_position = keep;
        return true;
    }

    bool ReadLengthTree(HuffmanDecoder& tree, int count, int countBits, int special) {
        const int n = static_cast<int>(m_reader.Get(countBits));
        if (n == 0) {
            const int symbol = static_cast<int>(m_reader.Get(countBits));
            if (symbol >= count) {
                return false;
            }
            tree.SetSingle(symbol);
            return true;
        }
        if (n > count) {
            return false;
        }
        std::array<std::uint8_t, kLengthTreeCount> lengths{};
        int i = 0;
        while (i < n) {
            m_reader.Refill();
            int length = static_cast<int>(m_reader.Peek(3));
            if (length == 7) {
                // Lengths of 7 and more add one for each 1 bit after the first three, up to a 0.
                // Bits 11110 give 8 and take 8 - 3 = 5 bits. Thirteen 1 bits would give 20, which
                // is refused.
                std::uint32_t mask = 1u << 12;
                const std::uint32_t bits = m_reader.Peek(16);
                while ((mask & bits) != 0) {
                    mask >>= 1;
                    ++length;
                }
                if (length > kMaxCodeLength) {
                    return false;
                }
                m_reader.Skip(length - 3);
            } else {
                m_reader.Skip(3);
            }
            lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(length);
            // After the third length, two bits tell how many of the next lengths are zero. This
            // may carry i past n but not past count. A special of -1 turns it off, as i is at
            // least 1 here.
            if (i == special) {
                int zeros = static_cast<int>(m_reader.Get(2));
                while (zeros-- > 0 && i < count) {
                    lengths[static_cast<std::size_t>(i++)] = 0;
                }
            }
        }
        return tree.Build(lengths.data(), count);
    }

    bool ReadCodeTree() {
        const int n = static_cast<int>(m_reader.Get(kCodeBits));
        if (n == 0) {
            const int symbol = static_cast<int>(m_reader.Get(kCodeBits));
            if (symbol >= kCodeCount) {
                return false;
            }
            m_codes.SetSingle(symbol);
            return true;
        }
        if (n > kCodeCount) {
            return false;
        }
        std::array<std::uint8_t, kCodeCount> lengths{};
        int i = 0;
        while (i < n) {
            m_reader.Refill();
            const int code = m_lengths.Decode(m_reader);
            if (code < 0) {
                return false;
            }
            if (code <= 2) {
                // Codes 0, 1 and 2 are runs of zero lengths: one, 3 to 18, or 20 to 531. A run
                // past n is refused, which keeps i inside lengths.
                int zeros = 1;
                if (code == 1) {
                    zeros = static_cast<int>(m_reader.Get(4)) + 3;
                } else if (code == 2) {
                    zeros = static_cast<int>(m_reader.Get(kCodeBits)) + 20;
                }
                if (zeros > n - i) {
                    return false;
                }
                i += zeros;
            } else {
                // Codes 3 to 18 stand for lengths 1 to 16, so none exceeds kMaxCodeLength.
                lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(code - 2);
            }
        }
        return m_codes.Build(lengths.data(), kCodeCount);
    }

    bool ReadTrees() {
        // m_lengths must be complete before ReadCodeTree, which decodes the code lengths with it.
        return ReadLengthTree(m_lengths, kLengthTreeCount, kLengthTreeBits, 3) && ReadCodeTree() &&
               ReadLengthTree(m_positions, m_positionCount, m_positionBits, -1);
    }

    BitReader m_reader;
    DecodeSink& m_sink;
    // Must stay declared before m_buffer, whose initial size is computed from it.
    std::size_t m_window;
    int m_positionCount;
    int m_positionBits;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_position = 0;
    HuffmanDecoder m_lengths;
    HuffmanDecoder m_codes;
    HuffmanDecoder m_positions;
};

} // namespace

DecodeResult Decode(int dictionaryBits, DecodeSource& packed, std::uint64_t originalSize,
                    DecodeSink& sink) {
    // Above 16 bits the position table could outgrow the kLengthTreeCount entries ReadLengthTree
    // has room for.
    if (dictionaryBits < 13 || dictionaryBits > 16) {
        return DecodeResult::Corrupt;
    }
    Decoder decoder(dictionaryBits, packed, originalSize, sink);
    return decoder.Run(originalSize);
}

} // namespace lzh
