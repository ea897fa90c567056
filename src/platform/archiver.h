#pragma once

#include <QString>
#include <cstddef>
#include <functional>

// The LZH archiver layer, our own, behind the archiver library's entry point. The command line is
// UTF-8 text with double-quoted arguments:
//   a "ARCHIVE" "FOLDER/PATTERN"   pack the normal files the pattern names into ARCHIVE.lzh
//   e "ARCHIVE.lzh" "FOLDER/"      extract every file directly into FOLDER
//   l "ARCHIVE.lzh"                list the members
//   t "ARCHIVE.lzh"                check every member's CRC
// Returns 0 on success, non-zero on failure. A short report goes into output: at most size bytes,
// NUL-terminated, cut at a character boundary. window is the caller's window; it is not used.
int Unlha(void* window, const char* commandLine, char* output, std::size_t size);
// The same, with a listener told on the calling thread of each member "a" or "e" has done (done
// of total), as the archiver library told its owner window.
int Unlha(void* window, const char* commandLine, char* output, std::size_t size,
          const std::function<void(std::size_t done, std::size_t total)>& memberDone);

// The same run with the whole report, however long, for a caller that prints it all.
struct ArchiverReport {
    int result = 1;   // as Unlha returns it
    QString summary;  // one line: the outcome, or what failed and on which file
    QString details;  // a line per member done
    QString warnings; // a line per member passed over
};
ArchiverReport RunArchiver(const char* commandLine);

// Whether the archiver can run. Ours is built into the program, so there it always can; tests
// put an answer of false in its place to reach the path where it could not.
class ArchiverAvailability {
public:
    virtual ~ArchiverAvailability() = default;
    virtual bool ArchiverAvailable() const = 0;
};

class BuiltInArchiverAvailability final : public ArchiverAvailability {
public:
    bool ArchiverAvailable() const override;
};
