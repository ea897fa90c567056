#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The archiver's commands on archives and folders. Paths are in the file system's bytes, texts
// UTF-8.
namespace lzh {

// The largest member "e" writes: well above anything the program stores (pages of 32 MiB at
// most, pictures of 4 MiB), far below what a few kilobytes of packed data can claim to hold.
inline constexpr std::uint64_t kLargestMember = std::uint64_t{64} << 20;

// The most all members of one archive may hold together, as their headers declare it: several
// times a full store (some 300 MB), far below what a small crafted archive can claim. "e" also
// refuses an archive that would not fit in the target's free space, before it writes anything.
inline constexpr std::uint64_t kLargestArchiveTotal = std::uint64_t{1} << 30;

struct Report {
    bool ok = true;
    std::string summary;  // first line: the outcome, or what failed and on which file
    std::string details;  // one line per member done
    std::string warnings; // one line per member passed over
};

inline Report Failure(std::string summary, std::string details = {}) {
    Report report;
    report.ok = false;
    report.summary = std::move(summary);
    report.details = std::move(details);
    return report;
}

// Writes archive (the full name) from the normal files of folder that pattern names.
Report Pack(const std::string& archive, const std::string& folder, const std::string& pattern);
// Extracts every member directly into folder.
Report Extract(const std::string& archive, const std::string& folder);
Report List(const std::string& archive);
// Decodes every member and checks its CRC.
Report Test(const std::string& archive);

// One of the commands above from its words: "a" ARCHIVE FOLDER/PATTERN (".lzh" added to an
// archive without it), "e" ARCHIVE [FOLDER] (the working folder when none), "l" ARCHIVE,
// "t" ARCHIVE; the command's letter in either case. Anything else fails with the usage.
Report RunCommand(const std::vector<std::string>& arguments);

// The words of a command line: separated by spaces or tabs, double quotes keeping spaces inside
// one.
std::vector<std::string> SplitCommandLine(std::string_view line);

} // namespace lzh
