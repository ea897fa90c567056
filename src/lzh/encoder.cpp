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
constexpr int kTreeHashBits = 14;
constexpr int kMaxChain = 16;                             // first pass: candidates per search
constexpr std::size_t kTreeLimit = 96;                    // bytes the match trees order by
constexpr int kTreeDepth = 12;                            // nodes per tree search
constexpr std::size_t kTreeSlots = kWindow * 2;           // more than the window, a power of 2
constexpr std::size_t kBlockTokens = 65535;               // the block's 16-bit count
constexpr std::size_t kParseChunk = std::size_t{1} << 18; // bytes per cheapest-parse pass
constexpr std::size_t kTail = 8;               // lengths weighed again at a running match's end
constexpr std::size_t kNiceLength = kMaxMatch; // a match this long is taken at once

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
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
        for (int i = 0; i < used; ++i) {
            auto& w = weights[static_cast<std::size_t>(leaves[static_cast<std::size_t>(i)])];
            w = (w + 1) / 2;
        }
    }
}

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

int PositionSlot(std::uint32_t offset) {
    return offset == 0 ? 0 : 32 - __builtin_clz(offset);
}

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
                m_out.Put(length - 3, (1u << (length - 3)) - 2);
            }
            if (i == special) {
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
                emit(0, 0, 0);
                emit(1, 4, 15);
            } else {
                emit(2, kCodeBits, run - 20);
            }
        }
    }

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
            return length + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length]) {
        ++length;
    }
    return length;
}

struct MatchPair {
    std::uint16_t length;
    std::uint16_t distance;
};

class MatchFinder {
public:
    // head holds 1 << kHashBits entries, previous kWindow.
    MatchFinder(const std::uint8_t* data, std::size_t size, std::int32_t* head,
                std::int32_t* previous)
        : m_data(data), m_size(size), m_head(head), m_previous(previous) {
        std::fill(m_head, m_head + (1 << kHashBits), -1);
    }

    // Adds position to the chains; positions are added in order, each once.
    void Insert(std::size_t position) {
        if (position + kMinMatch > m_size) {
            return;
        }
        const std::uint32_t hash = Hash(position);
        m_previous[position & (kWindow - 1)] = m_head[hash];
        m_head[hash] = static_cast<std::int32_t>(position);
    }

    // Longest match for position among positions already added; length 0 when none of
    // kMinMatch or more.
    std::size_t Find(std::size_t position, std::size_t& distance) const {
        const std::size_t limit = std::min(kMaxMatch, m_size - position);
        if (limit < kMinMatch) {
            return 0;
        }
        std::size_t best = kMinMatch - 1;
        std::int32_t candidate = m_head[Hash(position)];
        const std::uint8_t* here = m_data + position;
        for (int chain = 0; chain < kMaxChain && candidate >= 0; ++chain) {
            const auto from = static_cast<std::size_t>(candidate);
            if (from >= position || position - from > kWindow) {
                break;
            }
            const std::uint8_t* there = m_data + from;
            if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
                const std::size_t length = MatchLength(there, here, limit);
                if (length > best) {
                    best = length;
                    distance = position - from;
                    if (length == limit) {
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
        return best >= kMinMatch ? best : 0;
    }

private:
    std::uint32_t Hash(std::size_t position) const {
        const std::uint8_t* p = m_data + position;
        const std::uint32_t value = p[0] | (p[1] << 8) | (p[2] << 16);
        return (value * 2654435761u) >> (32 - kHashBits);
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::int32_t* m_head;
    std::int32_t* m_previous;
};

// Binary trees over the window, one per 3-byte hash, ordered by the strings that start at each
// position: a search walks down from the newest position and meets exactly the matches that
// grow longer, while the tree is rebuilt around the new position. Every position is added.
class TreeFinder {
public:
    // head holds 1 << kTreeHashBits entries, children 2 * kTreeSlots; a position's children are
    // set when it is added, before anything reads them.
    TreeFinder(const std::uint8_t* data, std::size_t size, std::int32_t* head,
               std::int32_t* children)
        : m_data(data), m_size(size), m_head(head), m_children(children) {
        std::fill(m_head, m_head + (1 << kTreeHashBits), -1);
    }

    // Fills pairs with rising lengths, each at the nearest distance found for it.
    std::size_t FindAndInsert(std::size_t position, MatchPair* pairs) {
        return Walk(position, pairs);
    }
    void Skip(std::size_t position) { Walk(position, nullptr); }

private:
    std::size_t Walk(std::size_t position, MatchPair* pairs) {
        const std::size_t end = std::min(kMaxMatch, m_size - position);
        const std::size_t limit = std::min(kTreeLimit, end);
        if (limit < kMinMatch) {
            return 0;
        }
        const std::uint8_t* here = m_data + position;
        const std::uint32_t value = here[0] | (here[1] << 8) | (here[2] << 16);
        const std::uint32_t hash = (value * 2654435761u) >> (32 - kTreeHashBits);
        std::int32_t current = m_head[hash];
        m_head[hash] = static_cast<std::int32_t>(position);
        std::int32_t* smaller = &m_children[2 * (position & (kTreeSlots - 1)) + 1];
        std::int32_t* larger = &m_children[2 * (position & (kTreeSlots - 1))];
        std::size_t smallerLength = 0;
        std::size_t largerLength = 0;
        std::size_t best = kMinMatch - 1;
        std::size_t count = 0;
        for (int depth = kTreeDepth;; --depth) {
            if (current < 0 || depth == 0 ||
                position - static_cast<std::size_t>(current) > kWindow) {
                *smaller = -1;
                *larger = -1;
                break;
            }
            const auto from = static_cast<std::size_t>(current);
            std::int32_t* node = &m_children[2 * (from & (kTreeSlots - 1))];
            const std::uint8_t* there = m_data + from;
            std::size_t length = std::min(smallerLength, largerLength);
            length += MatchLength(there + length, here + length, limit - length);
            if (length > best) {
                best = length;
                if (pairs != nullptr) {
                    pairs[count++] = {static_cast<std::uint16_t>(length),
                                      static_cast<std::uint16_t>(position - from)};
                }
            }
            if (length == limit) {
                *smaller = node[1];
                *larger = node[0];
                // The tree orders by the first kTreeLimit bytes; the match may run on.
                if (pairs != nullptr && count > 0 && limit < end) {
                    pairs[count - 1].length = static_cast<std::uint16_t>(
                        limit + MatchLength(there + limit, here + limit, end - limit));
                }
                break;
            }
            if (there[length] < here[length]) {
                *smaller = current;
                smaller = &node[0];
                current = *smaller;
                smallerLength = length;
            } else {
                *larger = current;
                larger = &node[1];
                current = *larger;
                largerLength = length;
            }
        }
        return count;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::int32_t* m_head;
    std::int32_t* m_children; // per slot: the larger, then the smaller subtree
};

// First pass: a greedy parse with one step of lazy evaluation, for symbol statistics only.
template <typename Sink>
void LazyParse(const std::uint8_t* data, std::size_t size, MatchFinder& finder, Sink& sink) {
    std::size_t position = 0;
    std::size_t distance = 0;
    std::size_t length = 0;
    bool pending = false; // a match found at position, not yet weighed against position + 1
    while (position < size) {
        if (!pending) {
            length = finder.Find(position, distance);
        }
        finder.Insert(position);
        pending = false;
        if (length == 0) {
            sink.Literal(data[position]);
            ++position;
            continue;
        }
        std::size_t nextDistance = 0;
        const std::size_t next =
            length < kMaxMatch && position + 1 < size ? finder.Find(position + 1, nextDistance) : 0;
        if (next > length) {
            sink.Literal(data[position]);
            ++position;
            length = next;
            distance = nextDistance;
            pending = true;
        } else {
            sink.Match(length, distance);
            for (std::size_t i = 1; i < length; ++i) {
                finder.Insert(position + i);
            }
            position += length;
        }
    }
}

struct Statistics {
    std::array<std::uint32_t, kCodeCount> codes{};
    std::array<std::uint32_t, kPositionCount> slots{};
    void Literal(std::uint8_t byte) { ++codes[byte]; }
    void Match(std::size_t length, std::size_t distance) {
        ++codes[length - kMinMatch + kLiteralCount];
        ++slots[static_cast<std::size_t>(PositionSlot(static_cast<std::uint32_t>(distance - 1)))];
    }
};

// What each symbol costs in bits, from the code lengths the first pass's statistics give.
struct BitCosts {
    std::array<std::uint32_t, kCodeCount> codes{};
    std::array<std::uint32_t, kPositionCount> slots{};

    std::uint32_t Match(std::size_t length, std::size_t distance) const {
        const int slot = PositionSlot(static_cast<std::uint32_t>(distance - 1));
        return codes[length - kMinMatch + kLiteralCount] + slots[static_cast<std::size_t>(slot)];
    }
};

void CostsFromFrequencies(const std::uint32_t* frequencies, int n, std::uint32_t* costs) {
    std::array<std::uint8_t, kCodeCount> lengths{};
    const int used = BuildLengths(frequencies, n, lengths.data());
    int longest = 1;
    for (int i = 0; i < n; ++i) {
        longest = std::max<int>(longest, lengths[static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i < n; ++i) {
        const int length = lengths[static_cast<std::size_t>(i)];
        // A symbol the first pass did not use would get one of the longest codes.
        costs[i] = static_cast<std::uint32_t>(length != 0 ? length : used < 2 ? 2 : longest + 2);
    }
}

// An arrival at a position: its cost in bits above, the token that arrives below (length << 16 |
// distance), so that the cheaper of two is their minimum.
using Arrival = std::uint64_t;

// The encoder's tables, kept by each thread from member to member: fresh ones for every member
// cost more in page faults than the work they hold.
struct Workspace {
    std::vector<std::uint16_t> codes = std::vector<std::uint16_t>(kBlockTokens);
    std::vector<std::uint16_t> offsets = std::vector<std::uint16_t>(kBlockTokens);
    std::vector<std::int32_t> chainHead = std::vector<std::int32_t>(1 << kHashBits);
    std::vector<std::int32_t> chainPrevious = std::vector<std::int32_t>(kWindow);
    std::vector<std::int32_t> treeHead = std::vector<std::int32_t>(1 << kTreeHashBits);
    std::vector<std::int32_t> treeChildren = std::vector<std::int32_t>(2 * kTreeSlots);
    std::vector<Arrival> arrivals = std::vector<Arrival>(kParseChunk + 1);
    std::vector<std::uint32_t> tokens = std::vector<std::uint32_t>(kParseChunk);
};

Workspace& ThreadWorkspace() {
    thread_local Workspace workspace;
    return workspace;
}

BitCosts EstimateCosts(const std::uint8_t* data, std::size_t size, Workspace& workspace) {
    MatchFinder finder(data, size, workspace.chainHead.data(), workspace.chainPrevious.data());
    Statistics statistics;
    LazyParse(data, size, finder, statistics);
    BitCosts costs;
    CostsFromFrequencies(statistics.codes.data(), kCodeCount, costs.codes.data());
    CostsFromFrequencies(statistics.slots.data(), kPositionCount, costs.slots.data());
    for (int slot = 2; slot < kPositionCount; ++slot) {
        costs.slots[static_cast<std::size_t>(slot)] += static_cast<std::uint32_t>(slot - 1);
    }
    return costs;
}

// Second pass: the cheapest parse of a chunk under the estimated costs, by dynamic programming
// over the positions. A match of kNiceLength or more is taken as it stands, which keeps long
// repeats cheap to parse and costs next to nothing.

Arrival MakeArrival(std::uint32_t cost, std::size_t length, std::uint32_t distance) {
    return (static_cast<Arrival>(cost) << 32) | (static_cast<Arrival>(length) << 16) | distance;
}

// The lengths first to last of one match, each arriving at its own position. Plain minimums,
// so that the compiler does several lengths at once; built for the wider vector units too.
__attribute__((target_clones("avx512f", "avx2", "default"))) void
ArriveByMatch(Arrival* to, const std::uint32_t* lengthCosts, std::size_t first, std::size_t last,
              std::uint32_t base, std::uint32_t distance) {
    for (std::size_t length = first; length <= last; ++length) {
        const Arrival candidate = MakeArrival(base + lengthCosts[length], length, distance);
        to[length] = std::min(to[length], candidate);
    }
}

class Parse {
public:
    // Room for kParseChunk + 1 arrivals and kParseChunk tokens.
    Parse(Arrival* arrivals, std::uint32_t* tokens) : m_arrivals(arrivals), m_tokens(tokens) {}

    void Run(const std::uint8_t* data, std::size_t start, std::size_t n, TreeFinder& finder,
             const BitCosts& costs, BlockWriter& block) {
        Arrival* arrivals = m_arrivals;
        std::fill(arrivals, arrivals + n + 1, ~Arrival{0});
        arrivals[0] = 0;
        const std::uint32_t* lengthCosts = costs.codes.data() + kLiteralCount - kMinMatch;
        std::array<MatchPair, kMaxMatch + 1> pairs{};
        std::size_t i = 0;
        MatchPair previous{0, 0}; // the longest match of the position before
        while (i < n) {
            const std::size_t position = start + i;
            const std::size_t count = finder.FindAndInsert(position, pairs.data());
            const auto here = static_cast<std::uint32_t>(arrivals[i] >> 32);
            arrivals[i + 1] =
                std::min(arrivals[i + 1], MakeArrival(here + costs.codes[data[position]], 1, 0));
            if (count == 0) {
                previous = {0, 0};
                ++i;
                continue;
            }
            const std::size_t longest = std::min<std::size_t>(pairs[count - 1].length, n - i);
            if (longest >= kNiceLength) {
                const std::uint16_t distance = pairs[count - 1].distance;
                arrivals[i + longest] =
                    std::min(arrivals[i + longest],
                             MakeArrival(here + costs.Match(longest, distance), longest, distance));
                for (std::size_t k = 1; k < longest; ++k) {
                    finder.Skip(position + k);
                }
                i += longest;
                previous = {0, 0};
                continue;
            }
            // Every length of the longest match, at the nearest distance that reaches it; the
            // shorter matches at nearer distances seldom pay for their search here.
            const MatchPair match = pairs[count - 1];
            const std::uint32_t base = here + costs.slots[static_cast<std::size_t>(PositionSlot(
                                                  static_cast<std::uint32_t>(match.distance - 1)))];
            // A match that runs on from the position before arrived at its shorter lengths
            // from there already, a byte cheaper; only its end is new here.
            std::size_t first = kMinMatch;
            if (match.distance == previous.distance && longest + 1 == previous.length &&
                longest > first + kTail) {
                first = longest - kTail;
            }
            if (longest >= first) {
                ArriveByMatch(arrivals + i, lengthCosts, first, longest, base, match.distance);
            }
            previous = {static_cast<std::uint16_t>(longest), pairs[count - 1].distance};
            ++i;
        }
        // Walk back from the end of the chunk, then hand the tokens over in order.
        std::size_t tokens = 0;
        for (std::size_t at = n; at > 0; at -= (arrivals[at] >> 16) & 0xFFFF) {
            m_tokens[tokens++] = static_cast<std::uint32_t>(at);
        }
        while (tokens > 0) {
            const std::size_t at = m_tokens[--tokens];
            const auto length = static_cast<std::size_t>((arrivals[at] >> 16) & 0xFFFF);
            if (length == 1) {
                block.Literal(data[start + at - 1]);
            } else {
                block.Match(length, static_cast<std::size_t>(arrivals[at] & 0xFFFF));
            }
        }
    }

private:
    Arrival* m_arrivals;
    std::uint32_t* m_tokens;
};

} // namespace

bool EncodeLh5(const std::uint8_t* data, std::size_t size, std::size_t limit,
               std::vector<std::uint8_t>& packed) {
    const std::size_t start = packed.size();
    Workspace& workspace = ThreadWorkspace();
    const BitCosts costs = EstimateCosts(data, size, workspace);
    BitWriter bits(packed);
    BlockWriter block(bits, workspace.codes.data(), workspace.offsets.data());
    TreeFinder finder(data, size, workspace.treeHead.data(), workspace.treeChildren.data());
    Parse parse(workspace.arrivals.data(), workspace.tokens.data());
    for (std::size_t chunk = 0; chunk < size; chunk += kParseChunk) {
        parse.Run(data, chunk, std::min(kParseChunk, size - chunk), finder, costs, block);
        if (bits.Size() - start >= limit) {
            return false;
        }
    }
    block.Flush();
    bits.Finish();
    return packed.size() - start < limit;
}

} // namespace lzh
