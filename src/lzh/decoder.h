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

class DecodeSource {
public:
    virtual ~DecodeSource() = default;
    // Fills buffer with the next packed bytes; fewer than size only at the stream's end.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t size) = 0;
};

enum class DecodeResult { Ok, Corrupt, Stopped };

// Decodes exactly originalSize bytes from packed, never more; a stream that ends early, refers
// before its start or holds a malformed table is Corrupt.
DecodeResult Decode(int dictionaryBits, DecodeSource& packed, std::uint64_t originalSize,
                    DecodeSink& sink);

} // namespace lzh
