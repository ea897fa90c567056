#include "core/posix/cp932.h"

#include "core/posix/iconv_converter.h"
#include "core/posix/utf8.h"

#include <cerrno>
#include <iconv.h>

namespace posix {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// One converter of each direction for each thread that needs it: iconv_open loads the table, and
// a descriptor must not be used on two threads at once.
using Converter = IconvConverter;

Converter& Decoder() {
    thread_local Converter converter("UTF-8", "CP932");
    return converter;
}

Converter& Encoder() {
    thread_local Converter converter("CP932", "UTF-8");
    return converter;
}

// Without the converter: every byte that is no valid UTF-8 reads U+FFFD.
std::string LossyUtf8(std::string_view bytes) {
    std::string text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t start = at;
        if (NextCodePoint(bytes, at)) {
            text.append(bytes.substr(start, at - start));
        } else {
            text += kReplacement;
            ++at;
        }
    }
    return text;
}

} // namespace

std::string Cp932ToUtf8(std::string_view bytes) {
    Converter& decoder = Decoder();
    if (!decoder.Valid()) {
        return LossyUtf8(bytes);
    }
    ::iconv(decoder.Handle(), nullptr, nullptr, nullptr, nullptr);
    // No character of CP932 takes more than three bytes in UTF-8, nor does the replacement.
    std::string text(bytes.size() * 3, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* out = text.data();
    std::size_t outLeft = text.size();
    while (inLeft > 0) {
        if (::iconv(decoder.Handle(), &in, &inLeft, &out, &outLeft) !=
            static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno != EILSEQ && errno != EINVAL) {
            return LossyUtf8(bytes);
        }
        for (const char c : std::string_view(kReplacement)) {
            *out++ = c;
        }
        outLeft -= 3;
        // A lead byte and a trail byte that make no character are one unknown character.
        const std::size_t skipped = inLeft >= 2 &&
                                            IsCp932LeadByte(static_cast<unsigned char>(in[0])) &&
                                            IsCp932TrailByte(static_cast<unsigned char>(in[1]))
                                        ? 2
                                        : 1;
        in += skipped;
        inLeft -= skipped;
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

std::optional<std::string> Utf8ToCp932(std::string_view text) {
    Converter& encoder = Encoder();
    if (!encoder.Valid()) {
        return std::nullopt;
    }
    ::iconv(encoder.Handle(), nullptr, nullptr, nullptr, nullptr);
    // Every character takes at most as many bytes in CP932 as in UTF-8.
    std::string bytes(text.size(), '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* out = bytes.data();
    std::size_t outLeft = bytes.size();
    if (::iconv(encoder.Handle(), &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

} // namespace posix
