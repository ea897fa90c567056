#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text in the code page of the other installations' platform (archive member names, the
// service's pages), through the C library's converter (glibc's "CP932", the same table as
// "WINDOWS-31J").
namespace posix {

// The first byte of a two-byte CP932 character; the byte after it belongs to the same character.
constexpr bool IsCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// A byte that can follow a lead byte in a two-byte character.
constexpr bool IsCp932TrailByte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

// The text of CP932 bytes in UTF-8; a byte that starts no valid character reads U+FFFD.
std::string Cp932ToUtf8(std::string_view bytes);

// The CP932 bytes of UTF-8 text; nullopt when some character has no code there.
std::optional<std::string> Utf8ToCp932(std::string_view text);

} // namespace posix
