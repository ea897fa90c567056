// The packer streams: whatever the pieces it is fed in, it packs the same bytes, and they decode
// to the input. Inputs reach past its input buffer, so matches run across its slides.
#include "lzh/decoder.h"
#include "lzh/encoder.h"
#include "lzh_fixtures.h"
#include "support/memory_streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace lzh_fixtures;

// Packed in pieces of piece bytes, taking the packed bytes out after every piece as the packer's
// caller does.
std::vector<std::uint8_t> Pack(const QByteArray& input, std::size_t piece) {
    std::vector<std::uint8_t> all;
    std::vector<std::uint8_t> packed;
    lzh::Lh5Encoder encoder(packed);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.constData());
    const auto size = static_cast<std::size_t>(input.size());
    for (std::size_t at = 0; at < size; at += piece) {
        encoder.Feed(bytes + at, std::min(piece, size - at));
        all.insert(all.end(), packed.begin(), packed.end());
        packed.clear();
    }
    encoder.Finish();
    all.insert(all.end(), packed.begin(), packed.end());
    return all;
}

TEST(Encoder, PacksTheSameWhateverThePiecesAndDecodesToTheInput) {
    struct Case {
        const char* what;
        QByteArray input;
    };
    const std::array<Case, 6> cases = {{
        {"one byte", QByteArray("x")},
        // One byte past what the decoder holds before it hands bytes on and slides its history.
        {"letters past the decoder's buffer", Letters((1 << 20) + (1 << 13) + 1, 5)},
        {"a listing past the input buffer", Listing(6000)},
        {"one letter for a megabyte", QByteArray(1 << 20, 'A')},
        {"letters of a small alphabet", Letters(700000, 3)},
        {"noise between listings", Listing(2500) + Random(270000, 9) + Listing(2500)},
    }};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> whole =
            Pack(c.input, std::max<std::size_t>(1, static_cast<std::size_t>(c.input.size())));
        for (const std::size_t piece : {std::size_t{1} << 16, std::size_t{4099}, std::size_t{1}}) {
            if (piece == 1 && c.input.size() > 300000) {
                continue; // a byte at a time for the smaller ones only
            }
            EXPECT_EQ(Pack(c.input, piece), whole) << c.what << ", pieces of " << piece;
        }
        MemorySource source(whole);
        MemorySink sink;
        ASSERT_EQ(lzh::Decode(13, source, static_cast<std::uint64_t>(c.input.size()), sink),
                  lzh::DecodeResult::Ok)
            << c.what;
        EXPECT_TRUE(sink.bytes.size() == static_cast<std::size_t>(c.input.size()) &&
                    std::equal(sink.bytes.begin(), sink.bytes.end(),
                               reinterpret_cast<const std::uint8_t*>(c.input.constData())))
            << c.what;
        if (c.input.size() > 1000) {
            EXPECT_LT(whole.size(), static_cast<std::size_t>(c.input.size())) << c.what;
        }
    }
}

} // namespace
