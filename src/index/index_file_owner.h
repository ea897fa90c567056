#pragma once

#include <QString>
#include <functional>

// Whose file sits under the index's name. Ours is replaced when it is damaged or of another
// format; anything else (a link, another program's SQLite file, a file that is no SQLite at all)
// is left as it is, and the index lives under a name of its own beside it.
enum class IndexFileOwner {
    Absent,
    Ours,    // our tables, an earlier format of ours, an empty file, or ours but damaged
    Link,    // a symbolic link, followed by nothing of ours
    Foreign, // another program's database, or no SQLite file at all
};

// Another connection holds the file (an SQLite result code): to be waited for, never taken for
// damage.
bool IsLocked(int code);

// meanwhile runs between the first look at the file and the reading of it: where a writer of
// another connection may change the file (a test's writer does so there).
IndexFileOwner OwnerOfIndexFile(const QString& path, const std::function<void()>& meanwhile = {});
