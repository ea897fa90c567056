#pragma once

#include "core/posix/atomic_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>

// The work is done in core/posix/atomic_file.h; these take and give Qt's types.
using posix::Durability;
using posix::kTemporaryPrefix;
using posix::LinkHandling;

bool IsTemporaryName(QStringView fileName);

// A file written beside its target and put in place whole, so a crash or a full disk never
// leaves a truncated file where a good one stood: written without a name in the target's folder
// and given the target's name at once when nothing stands there, else (or where the file system
// has no unnamed files) through a temporary name and a rename. Dropped uncommitted, nothing of it
// is left.
class AtomicFile final {
public:
    explicit AtomicFile(const QString& path, LinkHandling links = LinkHandling::ReplaceLink,
                        Durability durability = Durability::Flushed);
    // A path in the file system's own bytes, for names that are no valid text (a picture's name
    // as a page spells it).
    explicit AtomicFile(const QByteArray& nativePath,
                        LinkHandling links = LinkHandling::ReplaceLink);
    // A file made afresh, as an archiver makes its members: the temporary is temporaryStem and a
    // random part, as long whatever the target's name, and the file gets a new file's mode even
    // where it replaces one.
    AtomicFile(const QByteArray& nativePath, const QByteArray& temporaryStem,
               Durability durability);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open();
    bool Write(const char* data, qint64 size);
    // Replaces the target; the modification time is set first when given.
    bool Commit(std::optional<QDateTime> modified = std::nullopt);
    void Cancel();
    // Why the last step failed, in Japanese.
    QString ErrorString() const { return QString::fromStdString(m_file.ErrorString()); }

private:
    posix::AtomicFile m_file;
};

// False when nothing was replaced; reason then says why.
// Durability::Deferred leaves the flush to the caller's one SyncFileSystemOf after many files.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes,
                         LinkHandling links = LinkHandling::ReplaceLink, QString* reason = nullptr,
                         Durability durability = Durability::Flushed);
// The file fileName (in the file system's own bytes) in folder. A name that is empty, "." or
// "..", or holds a slash or a zero byte is refused.
bool WriteFileAtomically(const QString& folder, const QByteArray& fileName, const QByteArray& bytes,
                         QString* reason = nullptr, Durability durability = Durability::Flushed);

// Flushes everything written to the file system that holds folder; false when it could not.
bool SyncFileSystemOf(const QString& folder);

// Removes this program's temporaries in folder last changed before now - minimumAge: what a
// crash left. Younger ones may still be in use. Returns how many were removed.
int RemoveStaleTemporaries(const QString& folder, const QDateTime& now,
                           std::chrono::seconds minimumAge = std::chrono::minutes(1));
