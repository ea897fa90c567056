#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Encoder of the -lh5- method: LZSS over an 8 KiB window with static Huffman blocks.
namespace lzh {

// Packs a stream given in pieces of any size; only a window of it is held at a time. The packed
// bytes are appended to packed as blocks complete; the caller may take them out and clear it
// between calls. One encoder at a time on a thread: they share the thread's tables.
class Lh5Encoder final {
public:
    explicit Lh5Encoder(std::vector<std::uint8_t>& packed);
    ~Lh5Encoder();
    Lh5Encoder(const Lh5Encoder&) = delete;
    Lh5Encoder& operator=(const Lh5Encoder&) = delete;

    void Feed(const std::uint8_t* data, std::size_t size);
    // Ends the stream: packed then holds its last bytes.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace lzh
