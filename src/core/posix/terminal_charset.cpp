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

} // namespace

std::optional<std::string> NarrowTerminalCharset() {
    const char* name = ::nl_langinfo(CODESET);
    if (name == nullptr || *name == '\0' || ::strcasecmp(name, "UTF-8") == 0 ||
        ::strcasecmp(name, "ANSI_X3.4-1968") == 0) {
        return std::nullopt;
    }
    if (!IconvConverter("UTF-8", name).Valid()) {
        return std::nullopt;
    }
    return std::string(name);
}

std::string ToTerminalCharset(std::string_view utf8) {
    const std::optional<std::string> charset = NarrowTerminalCharset();
    IconvConverter converter(charset ? charset->c_str() : "UTF-8", "UTF-8");
    if (!charset || !converter.Valid()) {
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
    const std::optional<std::string> charset = NarrowTerminalCharset();
    IconvConverter converter("UTF-8", charset ? charset->c_str() : "UTF-8");
    if (!charset || !converter.Valid()) {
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
