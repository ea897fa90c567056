#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace posix {

// One name of a file as a folder on a medium may hold it: valid UTF-8, not empty, not "." or
// "..", no separator of any system ("/" or "\"), no control character. Anything else is no name
// we copy.
bool IsPlainFileName(std::string_view name);

// The plain files of a folder, by name in code-point order (the bytes' order in UTF-8): regular
// files only (no links, FIFOs, sockets, devices or folders), no hidden names (the program's
// temporaries are hidden), only plain file names. Every transfer, the packer and the store's own
// walks take their files from here. Nothing when the folder cannot be read; folderRead then says
// so.
std::vector<std::string> PlainFilesIn(const std::string& folder, bool* folderRead = nullptr);

} // namespace posix
