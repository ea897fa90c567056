#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Encoder of the -lh5- method: LZSS over an 8 KiB window with static Huffman blocks.
namespace lzh {

// Appends the packed form of data to packed. False, with packed in no defined state, once the
// packed form would reach limit bytes: the member is better stored.
bool EncodeLh5(const std::uint8_t* data, std::size_t size, std::size_t limit,
               std::vector<std::uint8_t>& packed);

} // namespace lzh
