#pragma once

#include <cstddef>
#include <cstdint>

// Decoder of the static-Huffman LZSS methods -lh5-, -lh6- and -lh7-.
namespace lzh {

class DecodeSink {
public:
    virtual ~DecodeSink() = default;
    // Receives the decoded bytes in order; false stops the decoding.
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
};

enum class DecodeResult { Ok, Corrupt, Stopped };

// Decodes exactly originalSize bytes from packed; a stream that ends early, refers before its
// start or holds a malformed table is Corrupt.
DecodeResult Decode(int dictionaryBits, const std::uint8_t* packed, std::size_t packedSize,
                    std::uint64_t originalSize, DecodeSink& sink);

} // namespace lzh
