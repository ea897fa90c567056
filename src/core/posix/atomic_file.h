#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// Paths in the file system's own bytes; reasons Japanese in UTF-8.
namespace posix {

// Every temporary file the program makes starts with this, so that listings of html/ and image/
// can pass over them and start-up can clear what a crash left behind.
inline constexpr char kTemporaryPrefix[] = ".dravolin-tmp-";

enum class LinkHandling {
    ReplaceLink,     // a link at the path is itself replaced; nothing it points at is touched
    WriteThroughLink // a link the user made stays, and what it points at is replaced
};

enum class Durability {
    Flushed, // the data reach the disk before the rename
    Deferred // the caller syncs the file system once after many files (SyncFileSystemOf)
};

// A file written beside its target and put in place whole, so a crash or a full disk never
// leaves a truncated file where a good one stood: written without a name in the target's folder
// and given the target's name at once when nothing stands there, else (or where the file system
// has no unnamed files) through a temporary name and a rename. Dropped uncommitted, nothing of it
// is left.
class AtomicFile final {
public:
    explicit AtomicFile(std::string path, LinkHandling links = LinkHandling::ReplaceLink,
                        Durability durability = Durability::Flushed);
    // A file made afresh, as an archiver makes its members: the temporary is temporaryStem and a
    // random part, as long whatever the target's name, and the file gets a new file's mode even
    // where it replaces one.
    AtomicFile(std::string path, std::string temporaryStem, Durability durability);
    // As above, the file name in the open folder folder, which the caller keeps open until the
    // file is committed or dropped: no path is walked again for each of many files.
    AtomicFile(int folder, std::string name, std::string temporaryStem, Durability durability);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open();
    bool Write(const char* data, std::int64_t size);
    // Writes over bytes already written, at offset from the file's start (a header mended once
    // what follows it is known); Write goes on where it was.
    bool WriteAt(const char* data, std::int64_t size, std::int64_t offset);
    // Sets the modification time ahead of Commit, which can then run on another thread.
    bool SetModified(const struct timespec& modified);
    // Replaces the target; the modification time is set first when given.
    bool Commit(std::optional<struct timespec> modified = std::nullopt);
    void Cancel();
    // Why the last step failed.
    const std::string& ErrorString() const { return m_error; }

private:
    bool Failed();
    std::string TemporaryCandidate() const;
    bool OpenNamedTemporary();
    bool NameAnonymous();

    std::string m_path;
    int m_folder; // what m_path is relative to: AT_FDCWD, or the caller's open folder
    LinkHandling m_links;
    Durability m_durability = Durability::Flushed;
    std::string m_stem;      // empty: named after the target, keeping a replaced file's mode
    std::string m_target;    // the file that the rename replaces
    std::string m_temporary; // the named temporary; empty for an unnamed file or none
    int m_descriptor = -1;
    bool m_failed = false;
    std::string m_error;
};

// The reason given for a file name that is empty, "." or "..", or holds a zero byte.
inline constexpr char kUnusableName[] = "ファイル名として使えません";

// False when nothing was replaced; reason then says why.
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         LinkHandling links = LinkHandling::ReplaceLink,
                         std::string* reason = nullptr,
                         Durability durability = Durability::Flushed);
// The file fileName in folder. A name that is empty, "." or "..", or holds a slash or a zero byte
// is refused.
bool WriteFileAtomically(const std::string& folder, std::string_view fileName,
                         std::string_view bytes, std::string* reason = nullptr,
                         Durability durability = Durability::Flushed);

// Flushes everything written to the file system that holds folder; false when it could not.
bool SyncFileSystemOf(const std::string& folder);

// Removes this program's temporaries in folder last changed before now - minimumAge (now in
// seconds since 1970): what a crash left. Younger ones may still be in use. Only those whose
// names start with stem (one writer's own, such as the archiver's) when it is given. Returns how
// many were removed.
int RemoveStaleTemporaries(const std::string& folder, std::int64_t now,
                           std::chrono::seconds minimumAge = std::chrono::minutes(1),
                           std::string_view stem = kTemporaryPrefix);

} // namespace posix
