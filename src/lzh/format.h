#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The LZH archive format: CRC-16, member headers of levels 0, 1 and 2, and member names.
namespace lzh {

std::uint16_t Crc16(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

enum class Method { Stored, Lh5, Lh6, Lh7, Directory, Unsupported };

// Dictionary size of a compressed method, as a power of two.
int DictionaryBits(Method method);

struct Member {
    std::string methodId; // the five characters of the header, "-lh5-"
    Method method = Method::Unsupported;
    int level = 0;
    std::uint64_t packedSize = 0;
    std::uint64_t originalSize = 0;
    std::int64_t modified = 0; // seconds since 1970, UTC
    std::uint16_t crc = 0;
    bool hasCrc = true;
    bool isLink = false;      // a symbolic link or another non-regular entry
    bool isDirectory = false; // a directory entry, whatever its method says
    std::string name;         // the stored name bytes, path and all, 0xFF as separator
    std::size_t headerOffset = 0;
    std::size_t dataOffset = 0;
};

enum class HeaderResult { Member, End, Corrupt, Truncated, UnsupportedLevel };

// Reads the header at offset. On Member, next is the offset of the header after its data;
// the data itself is not checked to lie inside the archive.
HeaderResult ReadHeader(const std::uint8_t* archive, std::size_t size, std::size_t offset,
                        Member& member, std::size_t& next);

// A level-2 header with header CRC for one file; encodedName is the name as stored.
std::string Level2Header(std::string_view methodId, std::string_view encodedName,
                         std::uint64_t packedSize, std::uint64_t originalSize,
                         std::int64_t modified, std::uint16_t crc);

// Names are UTF-8 text here; in the archive they are stored in CP932 when every character has a
// code there (and the bytes do not read as UTF-8), in UTF-8 otherwise.
std::string EncodeName(std::string_view name);
// UTF-8 when the bytes are valid UTF-8, CP932 otherwise.
std::string DecodeName(std::string_view bytes);

// The name a member is extracted under: the last component of its stored path ("\", "/" and
// 0xFF all separate), decoded. Empty when the member must not be extracted: an empty name,
// ".", "..", or one holding a control character.
std::string ExtractName(std::string_view storedName);

// The stored path for showing: components joined with "/".
std::string DisplayName(std::string_view storedName);

// Bytes read as Latin-1 (a header's method), in UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

} // namespace lzh
