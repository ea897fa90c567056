/*
 * Converts between Qt's types and the std types that posix::AtomicFile and its companion functions
 * take, and handles no files itself. An AtomicFile is driven in the order Open, Write, then Commit
 * or Cancel, each step going straight to the one m_file it owns. WriteFileAtomically does a whole
 * write in one call and hands failure text back through SetReason.
 */
#include "core/atomic_file.h"

#include <QFile>

namespace {

std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// What a posix::AtomicFile reports, for a caller that wants it as text.
void SetReason(QString* reason, const std::string& text) {
    // A caller that does not want the reason passes null.
    if (reason != nullptr) {
        *reason = QString::fromStdString(text);
    }
}

} // namespace

bool IsTemporaryName(QStringView fileName) {
    return fileName.startsWith(QLatin1StringView(kTemporaryPrefix));
}

AtomicFile::AtomicFile(const QString& path, LinkHandling links, Durability durability)
    : m_file(Native(path), links, durability) {}

AtomicFile::AtomicFile(const QByteArray& nativePath, LinkHandling links)
    : m_file(nativePath.toStdString(), links) {}

AtomicFile::AtomicFile(const QByteArray& nativePath, const QByteArray& temporaryStem,
                       Durability durability)
    : m_file(nativePath.toStdString(), temporaryStem.toStdString(), durability) {}

AtomicFile::~AtomicFile() = default;

bool AtomicFile::Open() {
    return m_file.Open();
}

bool AtomicFile::Write(const char* data, qint64 size) {
    return m_file.Write(data, size);
}

bool AtomicFile::Commit(std::optional<QDateTime> modified) {
    if (!modified) {
        return m_file.Commit();
    }
    // Whole seconds and the rest are split apart: 1500 ms become 1 s and 500000000 ns. Qt keeps
    // milliseconds, so nothing finer reaches the file.
    const qint64 ms = modified->toMSecsSinceEpoch();
    return m_file.Commit(
        timespec{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1'000'000)});
}

void AtomicFile::Cancel() {
    m_file.Cancel();
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, LinkHandling links,
                         QString* reason, Durability durability) {
    // The reason arrives as std::string, so it is caught here and converted only on failure; after
    // a success the caller's reason is left as it was.
    std::string why;
    const bool written = posix::WriteFileAtomically(
        Native(path), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
        links, &why, durability);
    if (!written) {
        SetReason(reason, why);
    }
    return written;
}

bool WriteFileAtomically(const QString& folder, const QByteArray& fileName, const QByteArray& bytes,
                         QString* reason, Durability durability) {
    // The name is passed on with its length, so a zero byte inside it does not cut it short before
    // it is checked.
    std::string why;
    const bool written = posix::WriteFileAtomically(
        Native(folder),
        std::string_view(fileName.constData(), static_cast<std::size_t>(fileName.size())),
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), &why,
        durability);
    if (!written) {
        SetReason(reason, why);
    }
    return written;
}

bool SyncFileSystemOf(const QString& folder) {
    return posix::SyncFileSystemOf(Native(folder));
}

int RemoveStaleTemporaries(const QString& folder, const QDateTime& now,
                           std::chrono::seconds minimumAge) {
    return posix::RemoveStaleTemporaries(Native(folder), now.toSecsSinceEpoch(), minimumAge);
}
