/*
 * Compresses bytes fed in pieces into blocks of Huffman-coded literals and matches over an 8 KiB
 * window. StreamEncoder gathers the input in one sliding buffer, finds earlier occurrences through
 * hash chains and hands its choices to BlockWriter, which stores them as tokens. Only when a block
 * is full or the input ends are the tokens counted, the trees built and everything written through
 * BitWriter. Finish has to follow the last Feed, as it parses the held-back tail, writes the open
 * block and pads the last byte. The large tables belong to the thread, so encoders on one thread
 * share them.
 */
#include "lzh/encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace lzh {
namespace {

constexpr int kWindowBits = 13;
constexpr std::size_t kWindow = std::size_t{1} << kWindowBits;
constexpr std::size_t kMaxMatch = 256;
constexpr std::size_t kMinMatch = 3;
constexpr int kLiteralCount = 256;
constexpr int kCodeCount = 510;
constexpr int kCodeBits = 9;
constexpr int kLengthTreeCount = 19;
constexpr int kLengthTreeBits = 5;
constexpr int kPositionCount = kWindowBits + 1;
constexpr int kPositionBits = 4;
constexpr int kMaxCodeLength = 16;
constexpr int kHashBits = 15;
constexpr std::size_t kBlockTokens = 65535; // the block's 16-bit count
// The input kept at once: the window behind the parse and the bytes ahead of it. Small, so that
// a file of any size streams through.
constexpr std::size_t kBuffer = std::size_t{1} << 18;
// Run(false) stops this far before the end of the full buffer, so that Find can see a full match
// at each position it tries and Insert has three bytes to hash at each position a match covers.
constexpr std::size_t kLookahead = kMaxMatch + kMinMatch;
// The match search, tuned on listing pages: deep enough to pack as small as the classic
// archivers, shallow enough to run at several times their speed.
constexpr int kMaxChain = 256;           // candidates per search
constexpr std::size_t kGoodLength = 32;  // a match this long quarters the next search
constexpr std::size_t kLazyLength = 256; // a match this long is not weighed against the next one
constexpr int kSlotSlack = 5;            // see Find
constexpr std::size_t kTooFar = 4096;    // a shortest match further back is left as literals
constexpr std::size_t kNiceLength = 256; // a match this long ends the search

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    // count is at most 16 here and fewer than 8 bits wait from earlier calls, so the word has
    // room. Bits already sent stay above m_count and fall away in the cast.
    void Put(int count, std::uint32_t value) {
        m_bits = (m_bits << count) | (value & ((1u << count) - 1));
        m_count += count;
        while (m_count >= 8) {
            m_count -= 8;
            m_out.push_back(static_cast<std::uint8_t>(m_bits >> m_count));
        }
    }
    void Finish() {
        if (m_count > 0) {
            m_out.push_back(static_cast<std::uint8_t>(m_bits << (8 - m_count)));
            m_count = 0;
        }
    }
    std::size_t Size() const { return m_out.size(); }

private:
    std::vector<std::uint8_t>& m_out;
    std::uint64_t m_bits = 0;
    int m_count = 0;
};

// Huffman code lengths of at most kMaxCodeLength bits. Returns the number of symbols used.
int BuildLengths(const std::uint32_t* frequencies, int n, std::uint8_t* lengths) {
    std::array<std::uint32_t, kCodeCount> weights{};
    std::copy(frequencies, frequencies + n, weights.begin());
    std::fill(lengths, lengths + n, 0);
    std::array<int, kCodeCount> leaves{};
    int used = 0;
    for (int i = 0; i < n; ++i) {
        if (weights[static_cast<std::size_t>(i)] != 0) {
            leaves[static_cast<std::size_t>(used++)] = i;
        }
    }
    if (used < 2) {
        return used;
    }
    std::array<std::uint64_t, 2 * kCodeCount> weight{};
    std::array<int, 2 * kCodeCount> parent{};
    std::array<int, 2 * kCodeCount> depth{};
    for (;;) {
        std::sort(leaves.begin(), leaves.begin() + used, [&](int a, int b) {
            return weights[static_cast<std::size_t>(a)] < weights[static_cast<std::size_t>(b)] ||
                   (weights[static_cast<std::size_t>(a)] == weights[static_cast<std::size_t>(b)] &&
                    a < b);
        });
        // Two queues: the sorted leaves, then the internal nodes in the order they are made.
        for (int i = 0; i < used; ++i) {
            weight[static_cast<std::size_t>(i)] =
                weights[static_cast<std::size_t>(leaves[static_cast<std::size_t>(i)])];
        }
        // Joins the two lightest nodes until one is left. Internal nodes are made in rising
        // weight, so comparing the two queue fronts finds the lightest. Weights 1, 1, 2 give node
        // 3 = 1 + 1, then node 4 = leaf 2 + node 3, hence the lengths 2, 2, 1.
        int leaf = 0;
        int internalRead = used;
        int internalWrite = used;
        auto take = [&]() {
            if (leaf < used && (internalRead >= internalWrite ||
                                weight[static_cast<std::size_t>(leaf)] <=
                                    weight[static_cast<std::size_t>(internalRead)])) {
                return leaf++;
            }
            return internalRead++;
        };
        while (internalWrite < 2 * used - 1) {
            const int a = take();
            const int b = take();
            weight[static_cast<std::size_t>(internalWrite)] =
                weight[static_cast<std::size_t>(a)] + weight[static_cast<std::size_t>(b)];
            parent[static_cast<std::size_t>(a)] = internalWrite;
            parent[static_cast<std::size_t>(b)] = internalWrite;
            ++internalWrite;
        }
        const int root = 2 * used - 2;
        depth[static_cast<std::size_t>(root)] = 0;
        int deepest = 0;
        // A parent is made after its children and so has the higher index; going down from the
        // root, its depth is already known.
        for (int node = root - 1; node >= 0; --node) {
            const int d =
                depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(node)])] + 1;
            depth[static_cast<std::size_t>(node)] = d;
            deepest = std::max(deepest, d);
        }
        if (deepest <= kMaxCodeLength) {
            for (int i = 0; i < used; ++i) {
                lengths[leaves[static_cast<std::size_t>(i)]] =
                    static_cast<std::uint8_t>(depth[static_cast<std::size_t>(i)]);
            }
            return used;
        }
        // The tree is too deep: halving flattens the weights, and rounding up keeps each at 1 or
        // more, so no symbol drops out. At worst all of them reach 1, which gives at most 9 levels
        // for 510 symbols, so the loop ends.
        for (int i = 0; i < used; ++i) {
            auto& w = weights[static_cast<std::size_t>(leaves[static_cast<std::size_t>(i)])];
            w = (w + 1) / 2;
        }
    }
}

// Numbers the codes by length, then by symbol, the order HuffmanDecoder::Build uses, so the stream
// needs to carry only the lengths. Lengths 2, 2, 1 give the codes 10, 11 and 0.
void MakeCodes(const std::uint8_t* lengths, int n, std::uint16_t* codes) {
    std::array<int, kMaxCodeLength + 2> counts{};
    for (int i = 0; i < n; ++i) {
        ++counts[lengths[i]];
    }
    counts[0] = 0;
    std::array<std::uint32_t, kMaxCodeLength + 2> next{};
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        next[length + 1] = (next[length] + static_cast<std::uint32_t>(counts[length])) << 1;
    }
    for (int i = 0; i < n; ++i) {
        codes[i] = lengths[i] != 0 ? static_cast<std::uint16_t>(next[lengths[i]]++) : 0;
    }
}

// The number of significant bits: offset 0 is slot 0, 1 is 1, 5 is 3 and 8190 is 13. Zero is split
// off because __builtin_clz is undefined for it.
int PositionSlot(std::uint32_t offset) {
    return offset == 0 ? 0 : 32 - __builtin_clz(offset);
}

// Lengths and codes of one alphabet. With fewer than two symbols in use there is nothing to tell
// apart: single names the symbol, or is 0 if none occurs, and Put writes no bits.
struct Tree {
    std::array<std::uint8_t, kCodeCount> lengths{};
    std::array<std::uint16_t, kCodeCount> codes{};
    int used = 0;
    int single = 0;

    void Build(const std::uint32_t* frequencies, int n) {
        used = BuildLengths(frequencies, n, lengths.data());
        single = 0;
        if (used < 2) {
            for (int i = 0; i < n; ++i) {
                if (frequencies[i] != 0) {
                    single = i;
                }
            }
            lengths.fill(0);
        }
        MakeCodes(lengths.data(), n, codes.data());
    }
    void Put(BitWriter& out, int symbol) const {
        if (used >= 2) {
            out.Put(lengths[static_cast<std::size_t>(symbol)],
                    codes[static_cast<std::size_t>(symbol)]);
        }
    }
};

// Collects up to kBlockTokens tokens before writing any, since the trees come ahead of the tokens
// and depend on their frequencies. m_codes holds a literal's byte, or 256 and up for a match;
// m_offsets holds the match's distance - 1.
class BlockWriter {
public:
    BlockWriter(BitWriter& out, std::uint16_t* codes, std::uint16_t* offsets)
        : m_out(out), m_codes(codes), m_offsets(offsets) {}

    void Literal(std::uint8_t byte) {
        m_codes[m_count] = byte;
        m_offsets[m_count] = 0;
        ++m_count;
        if (m_count == kBlockTokens) {
            Flush();
        }
    }
    void Match(std::size_t length, std::size_t distance) {
        m_codes[m_count] = static_cast<std::uint16_t>(length - kMinMatch + kLiteralCount);
        m_offsets[m_count] = static_cast<std::uint16_t>(distance - 1);
        ++m_count;
        if (m_count == kBlockTokens) {
            Flush();
        }
    }

    void Flush() {
        // A count of 0 would be read as 65536 tokens, so an empty block is not written.
        if (m_count == 0) {
            return;
        }
        std::array<std::uint32_t, kCodeCount> codeFrequencies{};
        std::array<std::uint32_t, kPositionCount> positionFrequencies{};
        for (std::size_t i = 0; i < m_count; ++i) {
            ++codeFrequencies[m_codes[i]];
            if (m_codes[i] >= kLiteralCount) {
                ++positionFrequencies[static_cast<std::size_t>(PositionSlot(m_offsets[i]))];
            }
        }
        Tree codes;
        codes.Build(codeFrequencies.data(), kCodeCount);
        m_out.Put(16, static_cast<std::uint32_t>(m_count));
        if (codes.used >= 2) {
            WriteCodeTree(codes);
        } else {
            // All tokens share one code: a length tree with the single symbol 0 fills its place,
            // then come a count of 0 and the code itself, which ReadCodeTree takes without using
            // the length tree.
            m_out.Put(kLengthTreeBits, 0);
            m_out.Put(kLengthTreeBits, 0);
            m_out.Put(kCodeBits, 0);
            m_out.Put(kCodeBits, static_cast<std::uint32_t>(codes.single));
        }
        Tree positions;
        positions.Build(positionFrequencies.data(), kPositionCount);
        WriteLengthTree(positions, kPositionCount, kPositionBits, -1);
        for (std::size_t i = 0; i < m_count; ++i) {
            const int code = m_codes[i];
            codes.Put(m_out, code);
            if (code >= kLiteralCount) {
                const std::uint32_t offset = m_offsets[i];
                const int slot = PositionSlot(offset);
                positions.Put(m_out, slot);
                if (slot > 1) {
                    // Put masks off the leading 1, which the slot implies: distance 6 has the
                    // offset 101, slot 3 and the two bits 01. Slot 1 stands for offset 1 alone and
                    // needs no extra bits.
                    m_out.Put(slot - 1, offset);
                }
            }
        }
        m_count = 0;
    }

private:
    void WriteLengthTree(const Tree& tree, int n, int countBits, int special) {
        if (tree.used < 2) {
            m_out.Put(countBits, 0);
            m_out.Put(countBits, static_cast<std::uint32_t>(tree.single));
            return;
        }
        while (n > 0 && tree.lengths[static_cast<std::size_t>(n - 1)] == 0) {
            --n;
        }
        m_out.Put(countBits, static_cast<std::uint32_t>(n));
        int i = 0;
        while (i < n) {
            const int length = tree.lengths[static_cast<std::size_t>(i++)];
            if (length <= 6) {
                m_out.Put(3, static_cast<std::uint32_t>(length));
            } else {
                // Ones ending in a 0, length - 3 bits in all: length 9 gives 64 - 2 = 62, or
                // 111110.
                m_out.Put(length - 3, (1u << (length - 3)) - 2);
            }
            if (i == special) {
                // After the third entry, up to three zero lengths are skipped and their number is
                // sent in 2 bits. i may pass n when only zeros are left; ReadLengthTree allows for
                // that by bounding the run with count.
                while (i < 6 && tree.lengths[static_cast<std::size_t>(i)] == 0) {
                    ++i;
                }
                m_out.Put(2, static_cast<std::uint32_t>(i - 3));
            }
        }
    }

    // Runs of zero lengths become codes 0 to 2, a length k the code k + 2, in a tree of its own.
    template <typename Emit> static void WalkCodeLengths(const Tree& codes, Emit emit) {
        int n = kCodeCount;
        while (n > 0 && codes.lengths[static_cast<std::size_t>(n - 1)] == 0) {
            --n;
        }
        int i = 0;
        while (i < n) {
            const int length = codes.lengths[static_cast<std::size_t>(i++)];
            if (length != 0) {
                emit(length + 2, 0, 0);
                continue;
            }
            int run = 1;
            while (i < n && codes.lengths[static_cast<std::size_t>(i)] == 0) {
                ++i;
                ++run;
            }
            if (run <= 2) {
                for (int k = 0; k < run; ++k) {
                    emit(0, 0, 0);
                }
            } else if (run <= 18) {
                emit(1, 4, run - 3);
            } else if (run == 19) {
                // A run of 19 fits neither code, as code 1 ends at 18 and code 2 starts at 20, so
                // it is split into 1 and 18.
                emit(0, 0, 0);
                emit(1, 4, 15);
            } else {
                emit(2, kCodeBits, run - 20);
            }
        }
    }

    // Walks the lengths twice: the first pass counts the symbols to build their tree, the second
    // writes them with it. Both must emit the same sequence, or a symbol could be left without a
    // code.
    void WriteCodeTree(const Tree& codes) {
        std::array<std::uint32_t, kLengthTreeCount> frequencies{};
        WalkCodeLengths(
            codes, [&](int symbol, int, int) { ++frequencies[static_cast<std::size_t>(symbol)]; });
        Tree lengths;
        lengths.Build(frequencies.data(), kLengthTreeCount);
        WriteLengthTree(lengths, kLengthTreeCount, kLengthTreeBits, 3);
        int n = kCodeCount;
        while (n > 0 && codes.lengths[static_cast<std::size_t>(n - 1)] == 0) {
            --n;
        }
        m_out.Put(kCodeBits, static_cast<std::uint32_t>(n));
        WalkCodeLengths(codes, [&](int symbol, int extraBits, int extra) {
            lengths.Put(m_out, symbol);
            if (extraBits > 0) {
                m_out.Put(extraBits, static_cast<std::uint32_t>(extra));
            }
        });
    }

    BitWriter& m_out;
    std::uint16_t* m_codes; // kBlockTokens each
    std::uint16_t* m_offsets;
    std::size_t m_count = 0;
};

// How far a and b agree, up to limit bytes.
std::size_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t length = 0;
    while (length + 8 <= limit) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) {
            // On a little-endian machine the lowest set bit of x ^ y lies in the first byte that
            // differs: bit 16 means 16 / 8 = 2 more equal bytes.
            return length + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length]) {
        ++length;
    }
    return length;
}

// The encoder's tables, kept by each thread from member to member: fresh ones for every member
// cost more in page faults than the work they hold. One encoder at a time on a thread.
struct Workspace {
    std::vector<std::uint16_t> codes = std::vector<std::uint16_t>(kBlockTokens);
    std::vector<std::uint16_t> offsets = std::vector<std::uint16_t>(kBlockTokens);
    std::vector<std::int32_t> head = std::vector<std::int32_t>(1 << kHashBits);
    std::vector<std::int32_t> previous = std::vector<std::int32_t>(kWindow);
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kBuffer);
};

// The workspace ends with its thread, so an encoder must not outlive the thread that made it.
Workspace& ThreadWorkspace() {
    thread_local Workspace workspace;
    return workspace;
}

// Hash chains over the window, one input buffer that slides, and a parse with one step of lazy
// evaluation: a match is taken only when the match at the next byte is no longer.
class StreamEncoder {
public:
    StreamEncoder(std::vector<std::uint8_t>& packed, Workspace& workspace)
        : m_bits(packed), m_block(m_bits, workspace.codes.data(), workspace.offsets.data()),
          m_data(workspace.buffer.data()), m_head(workspace.head.data()),
          m_previous(workspace.previous.data()) {
        // Empties the chains left by the member before. m_previous needs no clearing: chains start
        // in m_head, and the slots they lead to within the window were written by Insert for this
        // member.
        std::fill(m_head, m_head + (1 << kHashBits), -1);
    }

    void Feed(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            // Slides only when more input arrives, after Run has parsed the full buffer; if none
            // comes, Finish parses the rest where it lies.
            if (m_end == kBuffer) {
                Slide();
            }
            const std::size_t take = std::min(size, kBuffer - m_end);
            std::memcpy(m_data + m_end, data, take);
            m_end += take;
            data += take;
            size -= take;
            if (m_end == kBuffer) {
                Run(false);
            }
        }
    }

    void Finish() {
        // The parse may still add tokens, Flush turns them into bits, and only then can the last
        // byte be padded. Anything written later would follow the padding, so no Feed may come
        // after this.
        Run(true);
        m_block.Flush();
        m_bits.Finish();
    }

private:
    std::uint32_t Hash(std::size_t position) const {
        const std::uint8_t* p = m_data + position;
        const std::uint32_t value = p[0] | (p[1] << 8) | (p[2] << 16);
        return (value * 2654435761u) >> (32 - kHashBits);
    }

    void Insert(std::size_t position) {
        if (position + kMinMatch > m_end) {
            return;
        }
        const std::uint32_t hash = Hash(position);
        // Puts the position at the front of its chain. The slot is the position modulo the window,
        // so this overwrites the link from 8192 bytes before, which Find no longer follows.
        m_previous[position & (kWindow - 1)] = m_head[hash];
        m_head[hash] = static_cast<std::int32_t>(position);
    }

    // Longest match at position among the positions inserted before it, longer than atLeast.
    std::size_t Find(std::size_t position, std::size_t atLeast, std::size_t& distance) const {
        const std::size_t limit = std::min(kMaxMatch, m_end - position);
        if (limit < kMinMatch || position + kMinMatch > m_end) {
            return 0;
        }
        std::size_t best = std::max(atLeast, kMinMatch - 1);
        if (best >= limit) {
            return 0;
        }
        int chain = atLeast >= kGoodLength ? kMaxChain / 4 : kMaxChain;
        std::int32_t candidate = m_head[Hash(position)];
        const std::uint8_t* here = m_data + position;
        std::size_t found = 0;
        while (candidate >= 0 && chain-- > 0) {
            const auto from = static_cast<std::size_t>(candidate);
            // Distances end at 8191; further back, slots have been reused and a link may no longer
            // be the candidate's own.
            if (from >= position || position - from >= kWindow) {
                break;
            }
            const std::uint8_t* there = m_data + from;
            // A longer match must agree at index best, so this byte can reject a candidate before
            // the full comparison. best stays below limit, which keeps the index inside the input.
            if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
                const std::size_t length = MatchLength(there, here, limit);
                // One byte more is not worth a distance that costs several more bits.
                if (length > best &&
                    (found == 0 || length > best + 1 ||
                     PositionSlot(static_cast<std::uint32_t>(position - from - 1)) <=
                         PositionSlot(static_cast<std::uint32_t>(distance - 1)) + kSlotSlack)) {
                    // With a match at distance 3 (slot 2) in hand, one byte more is accepted only
                    // up to slot 7, which is distance 128; two bytes more are accepted at any
                    // distance in the window.
                    best = length;
                    found = length;
                    distance = position - from;
                    if (length >= kNiceLength || length == limit) {
                        break;
                    }
                }
            }
            const std::int32_t next = m_previous[from & (kWindow - 1)];
            if (next >= candidate) {
                break;
            }
            candidate = next;
        }
        return found;
    }

    // Parses up to the end of the input when final, else as far as a full match can look ahead.
    void Run(bool final) {
        const std::size_t stop = final ? m_end : m_end - std::min(m_end, kLookahead);
        // Each turn weighs the match at the pending byte, m_position - 1, against a longer one at
        // m_position. m_pendingLength is 0 when the pending byte has no match, and nonzero only
        // while m_pending is set.
        while (m_position < stop) {
            std::size_t distance = 0;
            std::size_t length =
                m_pendingLength >= kLazyLength ? 0 : Find(m_position, m_pendingLength, distance);
            // Inserted after the search, so that a position does not find itself, and before the
            // second look, which may then match it at distance 1.
            Insert(m_position);
            if (length == kMinMatch && distance > kTooFar) {
                length = 0; // its distance costs more bits than three literals
            }
            if (m_pendingLength >= kMinMatch && length <= m_pendingLength &&
                m_pendingLength < kLazyLength && m_position + 1 < stop) {
                // A second look, one byte further: two literals and a match longer by two or
                // more beat the match from the byte before.
                std::size_t further = 0;
                // Asks for more than the pending length + 1: against a pending 5, only a match of
                // 7 or more pays for the two literals.
                const std::size_t next = Find(m_position + 1, m_pendingLength + 1, further);
                if (next > m_pendingLength + 1) {
                    m_block.Literal(m_data[m_position - 1]);
                    m_block.Literal(m_data[m_position]);
                    Insert(m_position + 1);
                    m_position += 2;
                    m_pendingLength = next;
                    m_pendingDistance = further;
                    continue;
                }
            }
            if (m_pendingLength >= kMinMatch && length <= m_pendingLength) {
                // The match from the byte before stands: it covers this byte and more.
                m_block.Match(m_pendingLength, m_pendingDistance);
                // The match began at m_position - 1, and m_position is already in its chain. With
                // length 5 pending and m_position 100, the match covers 99 to 103, so 101 to 103
                // are inserted and the parse goes on at 104.
                const std::size_t end = m_position - 1 + m_pendingLength;
                for (std::size_t p = m_position + 1; p < end; ++p) {
                    Insert(p);
                }
                m_position = end;
                m_pendingLength = 0;
                m_pending = false;
                continue;
            }
            // Either the match here is longer or the pending byte had none, so that byte goes out
            // as a literal and this one waits in its place.
            if (m_pending) {
                m_block.Literal(m_data[m_position - 1]);
            }
            m_pending = true;
            m_pendingLength = length;
            m_pendingDistance = distance;
            ++m_position;
        }
        // A byte still pending here is the last of the input, where no match of 3 can start, so it
        // is a literal. When not final, it stays pending for the next Run.
        if (final && m_pending) {
            m_block.Literal(m_data[m_position - 1]);
            m_pending = false;
        }
    }

    // Moves the window behind the parse and what lies ahead of it to the buffer's start.
    void Slide() {
        // A pending byte sits just before m_position, so one byte more is kept to leave a full
        // window behind it too.
        const std::size_t keep = kWindow + (m_pending ? 1 : 0);
        // With the parse at 261885 in a full buffer and nothing pending, shift is 253693: 8451
        // bytes stay and the parse goes on at 8192.
        const std::size_t shift = m_position > keep ? m_position - keep : 0;
        if (shift == 0) {
            return;
        }
        std::memmove(m_data, m_data + shift, m_end - shift);
        m_end -= shift;
        m_position -= shift;
        const auto moved = static_cast<std::int32_t>(shift);
        for (std::int32_t* entry = m_head; entry != m_head + (1 << kHashBits); ++entry) {
            *entry = *entry >= moved ? *entry - moved : -1;
        }
        // Chain links are positions too; each lives at its position's slot, which moves with it.
        std::array<std::int32_t, kWindow> links{};
        // Slots are renumbered by shift modulo 8192. The result goes to a second array, since
        // writing in place would overwrite links not yet moved.
        for (std::size_t slot = 0; slot < kWindow; ++slot) {
            const std::int32_t link = m_previous[slot];
            links[(slot + kWindow - (shift & (kWindow - 1))) & (kWindow - 1)] =
                link >= moved ? link - moved : -1;
        }
        std::copy(links.begin(), links.end(), m_previous);
    }

    // m_block writes through a reference to m_bits, so m_bits is declared first and the object
    // must stay at its address.
    BitWriter m_bits;
    BlockWriter m_block;
    std::uint8_t* m_data;
    std::int32_t* m_head;
    std::int32_t* m_previous;
    std::size_t m_end = 0;      // bytes in the buffer
    std::size_t m_position = 0; // the next byte to parse
    bool m_pending = false;     // the byte before m_position awaits its decision
    std::size_t m_pendingLength = 0;
    std::size_t m_pendingDistance = 0;
};

} // namespace

// Held through a pointer, which gives the encoder the fixed address it needs. It keeps a reference
// to packed, so that vector must outlive it.
struct Lh5Encoder::State {
    State(std::vector<std::uint8_t>& packed, Workspace& space) : encoder(packed, space) {}
    StreamEncoder encoder;
};

Lh5Encoder::Lh5Encoder(std::vector<std::uint8_t>& packed)
    : m_state(std::make_unique<State>(packed, ThreadWorkspace())) {}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
Lh5Encoder::~Lh5Encoder() = default;

void Lh5Encoder::Feed(const std::uint8_t* data, std::size_t size) {
    m_state->encoder.Feed(data, size);
}

void Lh5Encoder::Finish() {
    m_state->encoder.Finish();
}

} // namespace lzh
