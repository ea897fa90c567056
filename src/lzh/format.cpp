/*
 * Reads and writes LZH member headers, computes their CRC-16 and converts names between stored
 * bytes and UTF-8. ReadHeader picks a reader by the level byte; the readers share ReadCommon, and
 * levels 1 and 2 go on through ReadExtensions, all filling the same Member. A caller walks an
 * archive by passing next back in as offset while the result is Member. Level2Header builds what
 * ReadLevel2 takes apart, so the two layouts have to change together. Names stay raw bytes in
 * Member until ExtractName or DisplayName splits and then decodes them.
 */
#include "lzh/format.h"

#include "core/posix/cp932.h"
#include "core/posix/utf8.h"

#include <array>
#include <ctime>

namespace lzh {
namespace {

// Tables for taking kCrcSlice bytes a step: table t gives the CRC of a byte followed by t zeros.
constexpr std::size_t kCrcSlice = 16;

// Table 0 is worked out bit by bit with the reflected polynomial 0xA001, lowest bit first. Each
// later table carries the entry before it through one more zero byte. It all runs at compile time,
// so the tables are constants.
constexpr std::array<std::array<std::uint16_t, 256>, kCrcSlice> MakeCrcTables() {
    std::array<std::array<std::uint16_t, 256>, kCrcSlice> tables{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) ? (value >> 1) ^ 0xA001u : value >> 1;
        }
        tables[0][i] = static_cast<std::uint16_t>(value);
    }
    // Table 0 has to be complete before this loop, because previous & 0xFF may pick any of its
    // entries, not just those up to i.
    for (unsigned i = 0; i < 256; ++i) {
        for (std::size_t t = 1; t < kCrcSlice; ++t) {
            const std::uint16_t previous = tables[t - 1][i];
            tables[t][i] = static_cast<std::uint16_t>((previous >> 8) ^ tables[0][previous & 0xFF]);
        }
    }
    return tables;
}
constexpr auto kCrcTables = MakeCrcTables();

// The format is little-endian; reading by bytes works at any alignment and on any host. The caller
// must have checked that the bytes are there.
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Get64(const std::uint8_t* p) {
    return Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}
void Put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}
// Overwrites two bytes already in out and does not grow it, so at + 1 must lie inside.
void Set16(std::string& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

Method MethodOf(std::string_view id) {
    if (id == "-lh0-") {
        return Method::Stored;
    }
    if (id == "-lh5-") {
        return Method::Lh5;
    }
    if (id == "-lh6-") {
        return Method::Lh6;
    }
    if (id == "-lh7-") {
        return Method::Lh7;
    }
    if (id == "-lhd-") {
        return Method::Directory;
    }
    // An unknown method is not an error here: the header still reads as a Member, and methodId
    // keeps the bytes for showing.
    return Method::Unsupported;
}

// Levels 0 and 1 keep the time as MS-DOS local date and time.
std::int64_t FromDosTime(std::uint32_t stamp) {
    // From the low bits up: 5 bits of seconds halved, 6 of minutes, 5 of hours, 5 of day, 4 of
    // month and 7 of years since 1980. 0x50221883 is 2020-01-02 03:04:06. Fields out of range are
    // not refused, as mktime normalises them.
    std::tm time{};
    time.tm_sec = static_cast<int>((stamp & 0x1F) * 2);
    time.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
    time.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
    time.tm_mday = static_cast<int>((stamp >> 16) & 0x1F);
    time.tm_mon = static_cast<int>((stamp >> 21) & 0x0F) - 1;
    time.tm_year = static_cast<int>((stamp >> 25) & 0x7F) + 80;
    // A negative value lets mktime decide whether summer time applied. The result depends on the
    // time zone of this process, since the stamp names none.
    time.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&time);
    return seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(seconds);
}

constexpr std::uint16_t kUnixTypeMask = 0xF000;
constexpr std::uint16_t kUnixRegular = 0x8000;
constexpr std::uint16_t kUnixDirectory = 0x4000;

// The top four bits of the mode give the type: 0x81A4 is a regular file, 0x41ED a directory, and
// 0xA1FF, a symbolic link, sets isLink. A mode without type bits changes nothing, and no flag is
// ever cleared here.
void ApplyUnixMode(Member& member, std::uint16_t mode) {
    const std::uint16_t type = mode & kUnixTypeMask;
    if (type == kUnixDirectory) {
        member.isDirectory = true;
    } else if (type != 0 && type != kUnixRegular) {
        member.isLink = true;
    }
}

// The extended headers of levels 1 and 2: a chain of (type, data, size of the next one) that
// starts at offset with firstSize. member.name holds the base header's name, if any.
bool ReadExtensions(const std::uint8_t* archive, std::size_t end, std::size_t offset,
                    std::size_t firstSize, Member& member, std::size_t& used,
                    std::size_t& crcPlace) {
    // Kept apart until the chain ends, because the name and directory headers may come in either
    // order.
    std::string directory;
    std::size_t size = firstSize;
    used = 0;
    while (size != 0) {
        // A size counts the type byte, the data and the two bytes of the next size, so 3 is the
        // least. offset never passes end, so the subtraction cannot wrap. On failure used holds
        // the bytes of the headers accepted before, which ReadLevel0Or1 looks at.
        if (size < 3 || size > end - offset) {
            return false;
        }
        const std::uint8_t* ext = archive + offset;
        const std::uint8_t* data = ext + 1;
        const std::size_t dataSize = size - 3;
        switch (ext[0]) {
        case 0x00:
            if (dataSize >= 2) {
                // The place is an offset in the whole archive, past the type byte. It is at least
                // 1, which leaves 0 free to mean that there is no header CRC.
                crcPlace = offset + 1;
            }
            break;
        case 0x01:
            member.name.assign(reinterpret_cast<const char*>(data), dataSize);
            break;
        case 0x02:
            directory.assign(reinterpret_cast<const char*>(data), dataSize);
            break;
        case 0x42:
            if (dataSize >= 16) {
                // The 64-bit sizes replace the 32-bit ones that ReadCommon took from the base
                // header.
                member.packedSize = Get64(data);
                member.originalSize = Get64(data + 8);
            }
            break;
        case 0x50:
            if (dataSize >= 2) {
                ApplyUnixMode(member, Get16(data));
            }
            break;
        case 0x54:
            if (dataSize >= 4) {
                member.modified = Get32(data);
            }
            break;
        default:
            break;
        }
        used += size;
        offset += size;
        // The next size is in the last two bytes of the header just handled; ext still points at
        // that one although offset has moved on. Since size is at least 3, every turn advances and
        // the loop ends.
        size = Get16(ext + size - 2);
    }
    if (!directory.empty()) {
        // The 0xFF keeps the directory a component of its own, which ExtractName cuts off and
        // DisplayName shows before a "/".
        member.name = directory + '\xFF' + member.name;
    }
    return true;
}

// These fields lie at the same offsets in levels 0, 1 and 2. It reads up to h[20], which the 22
// bytes ReadHeader asks for cover.
void ReadCommon(const std::uint8_t* h, Member& member) {
    member.methodId.assign(reinterpret_cast<const char*>(h + 2), 5);
    member.method = MethodOf(member.methodId);
    member.packedSize = Get32(h + 7);
    member.originalSize = Get32(h + 11);
    member.level = h[20];
}

HeaderResult ReadLevel0Or1(const std::uint8_t* archive, std::size_t size, std::size_t offset,
                           Member& member, std::size_t& next) {
    const std::uint8_t* h = archive + offset;
    const std::size_t available = size - offset;
    // The size byte leaves out itself and the checksum byte after it. A level-0 header with a
    // five-byte name and no extension takes 22 + 5 + 2 = 29 bytes and stores 27.
    const std::size_t baseSize = static_cast<std::size_t>(h[0]) + 2;
    if (baseSize > available) {
        return HeaderResult::Truncated;
    }
    // 24 is the 22 bytes up to the name and the two of the CRC, with an empty name.
    if (baseSize < 24) {
        return HeaderResult::Corrupt;
    }
    unsigned sum = 0;
    for (std::size_t i = 2; i < baseSize; ++i) {
        sum += h[i];
    }
    // The checksum is the low byte of the sum of everything after the first two bytes. For level 1
    // it does not cover the extended headers.
    if ((sum & 0xFF) != h[1]) {
        return HeaderResult::Corrupt;
    }
    ReadCommon(h, member);
    member.modified = FromDosTime(Get32(h + 15));
    const std::size_t nameLength = h[21];
    const std::size_t afterName = 22 + nameLength;
    const std::size_t fixedTail = member.level == 0 ? 2 : 5; // CRC; level 1 adds OS and a size
    // The name length comes from the archive, so it is held against the header's size before the
    // name or anything behind it is read.
    if (afterName + fixedTail > baseSize) {
        return HeaderResult::Corrupt;
    }
    member.name.assign(reinterpret_cast<const char*>(h + 22), nameLength);
    member.crc = Get16(h + afterName);
    std::size_t dataOffset = offset + baseSize;
    if (member.level == 0) {
        // LHa for UNIX appends 'U', a version byte, the time, the mode and the owner.
        const std::size_t extension = afterName + 2;
        // 6 bytes reach to the end of the time and 8 to the end of the mode. A shorter tail, or
        // one not starting with 'U', leaves the MS-DOS time in place.
        if (baseSize >= extension + 6 && h[extension] == 'U') {
            member.modified = Get32(h + extension + 2);
            if (baseSize >= extension + 8) {
                ApplyUnixMode(member, Get16(h + extension + 6));
            }
        }
    } else {
        std::size_t used = 0;
        std::size_t crcPlace = 0;
        const std::size_t firstSize = Get16(h + baseSize - 2);
        if (!ReadExtensions(archive, size, offset + baseSize, firstSize, member, used, crcPlace)) {
            // Only a first extended header reaching past the archive's end is told as Truncated; a
            // break further down the chain is Corrupt.
            return used == 0 && firstSize > size - offset - baseSize ? HeaderResult::Truncated
                                                                     : HeaderResult::Corrupt;
        }
        // Level 1 counts the extended headers in the skip size.
        if (member.packedSize < used) {
            // The sizes are unsigned: without this test the subtraction below would wrap to a huge
            // size.
            return HeaderResult::Corrupt;
        }
        member.packedSize -= used;
        dataOffset += used;
    }
    member.headerOffset = offset;
    member.dataOffset = dataOffset;
    next = dataOffset + member.packedSize;
    return HeaderResult::Member;
}

// Level 2 gives the size of the whole header, extended headers included, in its first two bytes.
// It has no checksum byte, so damage shows only through the sizes and the optional header CRC.
HeaderResult ReadLevel2(const std::uint8_t* archive, std::size_t size, std::size_t offset,
                        Member& member, std::size_t& next) {
    const std::uint8_t* h = archive + offset;
    const std::size_t available = size - offset;
    // 24 fixed bytes and the size of the first extended header.
    if (available < 26) {
        return HeaderResult::Truncated;
    }
    const std::size_t headerSize = Get16(h);
    if (headerSize > available) {
        return HeaderResult::Truncated;
    }
    if (headerSize < 26) {
        return HeaderResult::Corrupt;
    }
    ReadCommon(h, member);
    // Level 2 keeps seconds since 1970, so no time zone comes into it.
    member.modified = Get32(h + 15);
    member.crc = Get16(h + 21);
    std::size_t used = 0;
    std::size_t crcPlace = 0;
    // The chain is bounded by the header's own end and not the archive's, so it cannot run into
    // the member's data. It may stop short of that end, as it does when Level2Header adds its
    // filler byte.
    if (!ReadExtensions(archive, offset + headerSize, offset + 26, Get16(h + 24), member, used,
                        crcPlace) ||
        26 + used > headerSize) {
        return HeaderResult::Corrupt;
    }
    if (crcPlace != 0) {
        // The header CRC is taken over the whole header with its own field as zero.
        const std::size_t at = crcPlace - offset;
        std::uint16_t crc = Crc16(0, h, at);
        const std::uint8_t zero[2] = {0, 0};
        crc = Crc16(crc, zero, 2);
        crc = Crc16(crc, h + at + 2, headerSize - at - 2);
        if (crc != Get16(h + at)) {
            return HeaderResult::Corrupt;
        }
    }
    member.headerOffset = offset;
    member.dataOffset = offset + headerSize;
    next = member.dataOffset + member.packedSize;
    return HeaderResult::Member;
}

// The cast matters where char is signed: there a byte from 0x80 up would be negative and pass as
// ASCII.
bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

// Start with 0 and pass each result back in to go on over further pieces: the value is the same as
// for all the bytes at once. The nine bytes "123456789" give 0xBB3D.
std::uint16_t Crc16(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
    std::uint32_t value = crc;
    // Sixteen independent look-ups a step: the CRC of a page costs less than decoding it.
    while (size >= kCrcSlice) {
        // The running CRC has 16 bits, so it mixes with the first two bytes only. value stays
        // below 0x10000, which keeps value >> 8 within a table's 256 entries.
        value ^= static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8);
        std::uint32_t next =
            kCrcTables[kCrcSlice - 1][value & 0xFF] ^ kCrcTables[kCrcSlice - 2][value >> 8];
        // Byte i has 15 - i bytes after it in the step, so its table is the one for that many
        // zeros: byte 0 uses table 15 and byte 15 table 0.
        for (std::size_t i = 2; i < kCrcSlice; ++i) {
            next ^= kCrcTables[kCrcSlice - 1 - i][data[i]];
        }
        value = next;
        data += kCrcSlice;
        size -= kCrcSlice;
    }
    // The last bytes, fewer than 16, go one at a time through table 0.
    while (size-- > 0) {
        value = (value >> 8) ^ kCrcTables[0][(value ^ *data++) & 0xFF];
    }
    return static_cast<std::uint16_t>(value);
}

// 13 bits are a dictionary of 8 KiB, 15 are 32 KiB and 16 are 64 KiB. 0 says that the method has
// no dictionary to decode with.
int DictionaryBits(Method method) {
    switch (method) {
    case Method::Lh5:
        return 13;
    case Method::Lh6:
        return 15;
    case Method::Lh7:
        return 16;
    default:
        return 0;
    }
}

HeaderResult ReadHeader(const std::uint8_t* archive, std::size_t size, std::size_t offset,
                        Member& member, std::size_t& next) {
    // Clears what an earlier member left, so that a field this header does not set has its
    // default. After a result other than Member the fields may be partly filled.
    member = Member{};
    // A zero byte ends the archive, and so does running out of bytes, so an archive without the
    // closing zero reads the same.
    if (offset >= size || archive[offset] == 0) {
        return HeaderResult::End;
    }
    // 22 bytes cover the level byte at 20 and the name length at 21, which ReadLevel0Or1 reads.
    if (size - offset < 22) {
        return HeaderResult::Truncated;
    }
    switch (archive[offset + 20]) {
    case 0:
    case 1:
        return ReadLevel0Or1(archive, size, offset, member, next);
    case 2:
        return ReadLevel2(archive, size, offset, member, next);
    default:
        return HeaderResult::UnsupportedLevel;
    }
}

// methodId must have five characters, or every later field would shift. The header's whole size is
// stored in 16 bits, which bounds encodedName. With small sizes and no filler the length is 34
// bytes and the name, so "a.txt" gives 39; WriteStraight depends on sizes below 4 GiB not changing
// it.
std::string Level2Header(std::string_view methodId, std::string_view encodedName,
                         std::uint64_t packedSize, std::uint64_t originalSize,
                         std::int64_t modified, std::uint16_t crc) {
    // Either size over 32 bits moves both into an extended header of 16 data bytes and 3 of
    // framing, the 19 below. The two base fields are then zero.
    const bool large = packedSize > 0xFFFFFFFFu || originalSize > 0xFFFFFFFFu;
    std::string h;
    h.reserve(64 + encodedName.size());
    Put16(h, 0); // header size, set below
    h.append(methodId.substr(0, 5));
    Put32(h, large ? 0 : static_cast<std::uint32_t>(packedSize));
    Put32(h, large ? 0 : static_cast<std::uint32_t>(originalSize));
    // The field is an unsigned 32-bit number, so a time before 1970 is stored as 0 and one past
    // its range as the largest value.
    const std::int64_t clamped = modified < 0 ? 0 : modified > 0xFFFFFFFF ? 0xFFFFFFFF : modified;
    Put32(h, static_cast<std::uint32_t>(clamped));
    h.push_back('\x20');
    h.push_back('\x02');
    Put16(h, crc);
    h.push_back('M');
    // Type byte, two bytes of CRC and two for the next size make 5. Each size is written before
    // the header it belongs to, as ReadExtensions expects.
    Put16(h, 5); // the common header comes first
    h.push_back('\x00');
    const std::size_t crcPlace = h.size();
    // Stays zero until the CRC is taken, since ReadLevel2 also counts this field as zero.
    Put16(h, 0);
    Put16(h, static_cast<std::uint32_t>(encodedName.size() + 3));
    h.push_back('\x01');
    h.append(encodedName);
    if (large) {
        Put16(h, 19);
        h.push_back('\x42');
        Put32(h, static_cast<std::uint32_t>(packedSize));
        Put32(h, static_cast<std::uint32_t>(packedSize >> 32));
        Put32(h, static_cast<std::uint32_t>(originalSize));
        Put32(h, static_cast<std::uint32_t>(originalSize >> 32));
    }
    // A next size of zero ends the chain.
    Put16(h, 0);
    // A low size byte of zero would read as the end of the archive.
    if ((h.size() & 0xFF) == 0) {
        // A name of 222 bytes gives 34 + 222 = 256, stored as 00 01; the filler makes it 257. It
        // comes after the end of the chain, so it is not read as an extended header.
        h.push_back('\0');
    }
    Set16(h, 0, static_cast<std::uint32_t>(h.size()));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(h.data());
    // Comes last because the CRC covers the size field and the filler as well.
    Set16(h, crcPlace, Crc16(0, bytes, h.size()));
    return h;
}

std::string EncodeName(std::string_view name) {
    // ASCII is the same in both, and nearly every name is ASCII.
    if (IsAscii(name)) {
        return std::string(name);
    }
    // CP932 is used only when decoding gives back exactly the same name; a character changed on
    // the way would otherwise come out different when the archive is read.
    const std::optional<std::string> encoded = posix::Utf8ToCp932(name);
    // Bytes that read as UTF-8 would come back as other characters (half-width katakana such as
    // "ﾃｽ" are C3 BD, which is "ý"): those names are stored in UTF-8 as well.
    if (encoded && posix::Cp932ToUtf8(*encoded) == name && !posix::IsUtf8(*encoded)) {
        return *encoded;
    }
    return std::string(name);
}

// The encoding is not recorded, so it is judged anew for each string. Callers split at 0xFF first:
// that byte never occurs in valid UTF-8, and a whole path holding it would be taken for CP932.
std::string DecodeName(std::string_view bytes) {
    if (posix::IsUtf8(bytes)) {
        // A byte-order mark is no part of the name.
        return std::string(bytes.substr(bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0));
    }
    return posix::Cp932ToUtf8(bytes);
}

// Cuts at the last 0xFF in the raw bytes, decodes the rest, then cuts again at the last "/" or
// "\". The stored path therefore never chooses a folder: "dir", 0xFF, "../a.txt" comes out as
// "a.txt".
std::string ExtractName(std::string_view storedName) {
    const std::size_t cut = storedName.find_last_of('\xFF');
    const std::string_view last =
        cut == std::string_view::npos ? storedName : storedName.substr(cut + 1);
    std::string name = DecodeName(last);
    // Separators come out of the decoded text: in CP932 a backslash's byte is also the second
    // byte of some characters.
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    // Tested after both cuts, so a path ending in a separator or in ".." is caught here as well.
    if (name.empty() || name == "." || name == "..") {
        return {};
    }
    std::size_t at = 0;
    while (at < name.size()) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x80) {
            if (posix::IsControl(byte)) {
                return {};
            }
            ++at;
            continue;
        }
        // A control character beyond ASCII, such as U+0085, is stored as two bytes (C2 85) and can
        // be told only once they are put together. The loop relies on this call to move at past
        // the character.
        const std::optional<char32_t> c = posix::NextCodePoint(name, at);
        if (!c || posix::IsControl(*c)) {
            return {};
        }
    }
    return name;
}

// KeptMembers compares this text with the names being added, so a change to how names are shown
// also changes which members an addition replaces.
std::string DisplayName(std::string_view storedName) {
    std::string shown;
    std::size_t start = 0;
    while (start <= storedName.size()) {
        const std::size_t cut = storedName.find('\xFF', start);
        const std::string_view part = storedName.substr(
            start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
        if (!shown.empty()) {
            shown += '/';
        }
        // Each component is decoded on its own, so one path may mix UTF-8 and CP932 parts.
        shown += posix::ForTerminal(DecodeName(part));
        if (cut == std::string_view::npos) {
            break;
        }
        start = cut + 1;
    }
    return shown;
}

// Each byte is the code point of the same number: E9 becomes U+00E9, stored as C3 A9. The cast
// keeps bytes from 0x80 up from turning negative.
std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        posix::AppendUtf8(text, static_cast<unsigned char>(c));
    }
    return text;
}

} // namespace lzh
