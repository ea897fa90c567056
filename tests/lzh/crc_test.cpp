// The archive's CRC-16 (polynomial 0xA001, reflected, starting at 0): its check value, and the
// same result however a stream is cut into pieces, across the steps the loop takes many bytes at.
#include "lzh/format.h"
#include "lzh_fixtures.h"

#include <array>
#include <gtest/gtest.h>

namespace {

using namespace lzh_fixtures;

std::uint16_t Crc(const QByteArray& bytes, std::uint16_t start = 0) {
    return lzh::Crc16(start, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                      static_cast<std::size_t>(bytes.size()));
}

// One bit at a time, as the polynomial defines it.
std::uint16_t BitByBit(const QByteArray& bytes) {
    unsigned value = 0;
    for (const char c : bytes) {
        value ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) ? (value >> 1) ^ 0xA001u : value >> 1;
        }
    }
    return static_cast<std::uint16_t>(value);
}

TEST(Crc16, GivesTheCheckValueAndTheSameWhateverThePieces) {
    EXPECT_EQ(Crc(QByteArray("123456789")), 0xBB3D);
    EXPECT_EQ(Crc(QByteArray()), 0);
    const QByteArray stream = Random(100, 16);
    for (qsizetype length = 0; length <= stream.size(); ++length) {
        const QByteArray whole = stream.first(length);
        ASSERT_EQ(Crc(whole), BitByBit(whole)) << length;
        for (qsizetype cut = 0; cut <= length; ++cut) {
            ASSERT_EQ(Crc(whole.sliced(cut), Crc(whole.first(cut))), Crc(whole))
                << length << " cut at " << cut;
        }
    }
}

} // namespace
