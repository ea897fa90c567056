// Any bytes through the packer and back: the decoder gives exactly the bytes that went in, fed to
// the packer in pieces of any size. The first byte says how often the rest is repeated, each
// time a little changed, so that inputs grow past the packer's input buffer and its slides.
#include "lzh/decoder.h"
#include "lzh/encoder.h"
#include "support/memory_streams.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "packer round trip: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t repeats = 1 + data[0] % 64;
    const std::size_t piece = 1 + static_cast<std::size_t>(data[1]) * 97;
    std::vector<std::uint8_t> input;
    for (std::size_t r = 0; r < repeats; ++r) {
        const std::size_t start = input.size();
        input.insert(input.end(), data + 2, data + size);
        if (input.size() > start) {
            input[start + r % (input.size() - start)] ^= static_cast<std::uint8_t>(r);
        }
    }
    std::vector<std::uint8_t> packed;
    {
        lzh::Lh5Encoder encoder(packed);
        for (std::size_t at = 0; at < input.size(); at += piece) {
            encoder.Feed(input.data() + at, std::min(piece, input.size() - at));
        }
        encoder.Finish();
    }
    MemorySource source(packed);
    MemorySink sink;
    Check(lzh::Decode(13, source, input.size(), sink) == lzh::DecodeResult::Ok, "does not decode");
    Check(sink.bytes == input, "decodes to other bytes");
    return 0;
}
