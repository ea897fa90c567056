#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text in UTF-8, as the program's file names and messages are on this platform.
namespace posix {

// The code point that starts at text[at], with at moved past it; nullopt (at unchanged) when the
// bytes there are no valid UTF-8: a stray or missing continuation byte, an overlong form, a
// surrogate, or a value past U+10FFFF.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at);

bool IsUtf8(std::string_view text);

// A control character (Unicode's category Cc): U+0000 to U+001F and U+007F to U+009F.
constexpr bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

void AppendUtf8(std::string& out, char32_t c);

// Outside text (a listing's, an archive's, a medium's) as a terminal may be given it: every
// control character (C0, DEL, C1) and every byte that is no valid UTF-8 becomes "?", so that the
// text can neither move the cursor, set the window's title, clear the screen nor start a line.
std::string ForTerminal(std::string_view text);

} // namespace posix
