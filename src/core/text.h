#pragma once

#include <QString>
#include <string_view>

// UTF-8 text from the program's constant tables as a QString.
QString Utf8(std::string_view text);

// 5 -> "05": months, days and hours in file names and captions.
QString TwoDigits(int value);

// The first byte of a two-byte CP932 character; the byte after it belongs to the same character.
constexpr bool IsCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
