#pragma once

#include <QByteArray>
#include <cstdint>

// Length in characters as the Japanese code page counts it: a lead byte 0x81-0x9F or 0xE0-0xFC
// and the byte after it are one character; every other byte is one. The harvest's probe tells a
// page without a listing by it.
std::int64_t Cp932Length(const QByteArray& body);
