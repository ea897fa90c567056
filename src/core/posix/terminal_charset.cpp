#include "core/posix/terminal_charset.h"

#include "core/posix/iconv_converter.h"
#include "core/posix/utf8.h"

#include <cerrno>
#include <langinfo.h>
#include <strings.h>

namespace posix {
namespace {

// Converts text[at...] into out until the end or a sequence it cannot convert; at is left at
// that sequence. True when everything was converted.
bool Convert(IconvConverter& converter, std::string_view text, std::size_t& at, std::string& out) {
    char buffer[4096];
    while (at < text.size()) {
        // iconv's interface takes a non-const input it never writes through.
        char* in = const_cast<char*>(text.data() + at);
        std::size_t inLeft = text.size() - at;
        char* written = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = ::iconv(converter.Handle(), &in, &inLeft, &written, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(written - buffer));
        at = text.size() - inLeft;
        if (result == static_cast<std::size_t>(-1) && error != E2BIG) {
            return false;
        }
    }
    return true;
}

// The locale's charset where it is neither UTF-8 nor ASCII, whether iconv knows it or not.
const char* NarrowCharsetName() {
    const char* name = ::nl_langinfo(CODESET);
    if (name == nullptr || *name == '\0' || ::strcasecmp(name, "UTF-8") == 0 ||
        ::strcasecmp(name, "ANSI_X3.4-1968") == 0) {
        return nullptr;
    }
    return name;
}

} // namespace

std::optional<std::string> NarrowTerminalCharset() {
    const char* name = NarrowCharsetName();
    if (name == nullptr || !IconvConverter("UTF-8", name).Valid()) {
        return std::nullopt;
    }
    return std::string(name);
}

std::string ToTerminalCharset(std::string_view utf8) {
    // One converter opened, and none where the terminal takes UTF-8.
    const char* charset = NarrowCharsetName();
    if (charset == nullptr) {
        return std::string(utf8);
    }
    IconvConverter converter(charset, "UTF-8");
    if (!converter.Valid()) {
        return std::string(utf8);
    }
    std::string out;
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (!Convert(converter, utf8, at, out)) {
        std::size_t next = at;
        if (NextCodePoint(utf8, next)) {
            out += '?'; // a character the charset lacks
            at = next;
        } else {
            out += utf8[at++]; // bytes as they were typed
        }
    }
    return out;
}

std::string FromTerminalCharset(std::string_view typed) {
    const char* charset = NarrowCharsetName();
    if (charset == nullptr) {
        return std::string(typed);
    }
    IconvConverter converter("UTF-8", charset);
    if (!converter.Valid()) {
        return std::string(typed);
    }
    std::string out;
    out.reserve(typed.size() * 3 / 2);
    std::size_t at = 0;
    while (!Convert(converter, typed, at, out)) {
        out += "\xEF\xBF\xBD";
        ++at;
    }
    return out;
}

} // namespace posix
