#pragma once

#include <QByteArray>
#include <cstdint>

// Length in characters as the Japanese code page counts it: a lead byte 0x81-0x9F or 0xE0-0xFC
// and the byte after it are one character; every other byte is one. The harvest's probe tells a
// page without a listing by it.
std::int64_t Cp932Length(const QByteArray& body);

// Whether the body is at least that many characters long, as Cp932Length counts: bytes are only
// counted where the body's size leaves it open (each character is one or two bytes).
bool Cp932LengthReaches(const QByteArray& body, std::int64_t characters);
