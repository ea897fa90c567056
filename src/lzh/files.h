#pragma once

#include <cstddef>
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

// Left free for the rest of the process while a command's workers hold their files: the window's
// web engine and network open descriptors of their own at any moment.
inline constexpr std::size_t kSpareDescriptors = 64;

// Descriptors this process can still open: its soft limit less those open now, counted in
// /proc/self/fd or, without it, taken as the lowest free one.
std::size_t DescriptorRoom(int lowestFree);

} // namespace lzh
