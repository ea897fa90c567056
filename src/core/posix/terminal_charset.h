#pragma once
// The terminal's charset, as the C library's locale names it (EUC-JP under ja_JP.EUC-JP), for
// the words a command line gives and the lines a program prints. Plain C++ and iconv, so that the
// tools built without Qt say their texts the same way.
#include <optional>
#include <string>
#include <string_view>

namespace posix {

// The locale's charset where it is neither UTF-8 nor ASCII and the C library converts it;
// nullopt where the terminal takes UTF-8 (a C or POSIX locale takes UTF-8, as it always has).
// Reads LC_CTYPE as the program set it: call setlocale first.
std::optional<std::string> NarrowTerminalCharset();

// UTF-8 text in the terminal's charset. A character the charset lacks becomes "?"; a byte that
// is no UTF-8 (a name given as typed) is written as it is.
std::string ToTerminalCharset(std::string_view utf8);

// Words typed in the terminal's charset, as UTF-8. A byte the charset does not read becomes
// U+FFFD.
std::string FromTerminalCharset(std::string_view typed);

} // namespace posix
