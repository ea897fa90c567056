#pragma once

#include <string_view>

namespace lzh {

// Whether a file name (UTF-8) matches the pattern "a" is given, as the window's other file
// filters read one: several patterns split at ";" (or at spaces when there is no ";"), each
// trimmed and matched against the whole name; "*" any run of characters, "?" any one, "[...]" one
// of a set ("[!...]" one outside it, "a-z" a range); letters compared without regard to case.
bool MatchesPattern(std::string_view patterns, std::string_view name);

} // namespace lzh
