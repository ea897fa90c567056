#pragma once

#include <optional>
#include <string>
#include <string_view>

// Member names in the code page of the other installations' platform, through the C library's
// converter (glibc's "CP932", the same table as "WINDOWS-31J").
namespace lzh {

// The text of CP932 bytes in UTF-8; a byte that starts no valid character reads U+FFFD.
std::string Cp932ToUtf8(std::string_view bytes);

// The CP932 bytes of UTF-8 text; nullopt when some character has no code there.
std::optional<std::string> Utf8ToCp932(std::string_view text);

} // namespace lzh
