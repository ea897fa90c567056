#pragma once

#include <QString>
#include <cstdint>
#include <utility>

// The archiver's commands on archives and folders; the command line is read in archiver.cpp.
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
    QString summary;  // first line: the outcome, or what failed and on which file
    QString details;  // one line per member done
    QString warnings; // one line per member passed over
};

inline Report Failure(QString summary, QString details = {}) {
    Report report;
    report.ok = false;
    report.summary = std::move(summary);
    report.details = std::move(details);
    return report;
}

// Writes archive (the full name) from the normal files of folder that pattern names.
Report Pack(const QString& archive, const QString& folder, const QString& pattern);
// Extracts every member directly into folder.
Report Extract(const QString& archive, const QString& folder);
Report List(const QString& archive);
// Decodes every member and checks its CRC.
Report Test(const QString& archive);

} // namespace lzh
