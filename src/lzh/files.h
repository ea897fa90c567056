#pragma once

#include <cstdint>
#include <optional>
#include <string>

// File handling shared by the archiver's commands.
namespace lzh {

std::string ErrorText(int error);

// How the archiver's temporaries are named before their random part: with the program's own
// prefix, so that listings pass over them and the next start clears what a killed run left.
std::string TemporaryStem();

// name in folder.
std::string JoinPath(const std::string& folder, const std::string& name);

// The last component of a path: what follows its last "/".
std::string FileNameOf(const std::string& path);

// The working folder; empty when it cannot be told.
std::string CurrentFolder();

// Makes folder and any folders above it that are missing; true when it is a folder at the end.
bool MakePath(const std::string& folder);

// The free space where folder is or would be made; nullopt when it cannot be told.
std::optional<std::uint64_t> FreeSpaceFor(const std::string& folder);

} // namespace lzh
