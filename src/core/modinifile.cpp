/*
 * Reads and writes single settings in the INI file of the program folder. Every read and write
 * first asks Cache::Load for a snapshot, which checks the file's identity on disk and parses the
 * file again only when that differs from the remembered one. A write edits a copy of the parsed
 * document and replaces the file as a whole; the cache is not touched, and the next Load notices
 * the new file by its identity.
 */
#include "core/modinifile.h"

#include "core/atomic_file.h"
#include "core/file_reader.h"
#include "core/ini_format.h"
#include "core/program_context.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace {

// Counted in stored bytes, not characters: a kanji of two bytes in CP932 fits 127 times, one of
// three bytes in UTF-8 only 85 times.
constexpr qsizetype kMaxTextBytes = 255;

// What tells one version of the file from another without reading it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    // The inode's change time moves even when a tool sets the modification time back after an edit
    // of equal size.
    timespec changed{};

    static FileIdentity Of(const struct stat& info) {
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// The document is const and shared, so a snapshot is cheap to copy and stays usable after the
// cache has moved on to a newer file.
struct Snapshot {
    IniFileState state = IniFileState::Missing;
    std::shared_ptr<const IniDocument> document; // set when Readable
};

// ENOTDIR means that part of the path is not a folder, so no such file can exist. Other errors,
// such as a refused permission, count as unreadable, which makes WriteIniText decline.
bool IsAbsent(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// A FIFO, folder or oversized file under the name is unreadable, never waited on.
Snapshot ReadFile(const QByteArray& path, FileIdentity& identity) {
    const FileBytes file = ReadWholeFile(path, kMaxIniFileBytes);
    if (!file.bytes) {
        return {file.problem == FileProblem::Missing ? IniFileState::Missing
                                                     : IniFileState::Unreadable,
                {}};
    }
    // Taken from the status that came with the bytes, not from Load's earlier stat, so a file
    // replaced between the two is not remembered under the old identity.
    identity = FileIdentity::Of(file.status);
    if (std::optional<IniDocument> document = ParseIniBytes(*file.bytes)) {
        return {IniFileState::Readable, std::make_shared<const IniDocument>(std::move(*document))};
    }
    return {IniFileState::Unreadable, {}};
}

// An INI reader drops trailing blanks from the default it is given.
QString WithoutTrailingSpaces(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ') {
        --end;
    }
    return text.first(end);
}

} // namespace

struct modIniFile::Cache {
    bool valid = false;
    FileIdentity identity;
    Snapshot snapshot;

    Snapshot Load(const QString& filePath) {
        const QByteArray path = QFile::encodeName(filePath);
        struct stat info {};
        if (::stat(path.constData(), &info) != 0) {
            valid = false;
            return {IsAbsent(errno) ? IniFileState::Missing : IniFileState::Unreadable, {}};
        }
        // Tested before anything is opened, since opening a FIFO could block.
        if (!S_ISREG(info.st_mode)) {
            valid = false;
            return {IniFileState::Unreadable, {}};
        }
        if (valid && identity == FileIdentity::Of(info)) {
            return snapshot;
        }
        FileIdentity read;
        snapshot = ReadFile(path, read);
        identity = read;
        // A file that does not parse is remembered too and is not read again until it changes.
        // Missing here means that the file vanished after the stat, so nothing is kept.
        valid = snapshot.state != IniFileState::Missing;
        return snapshot;
    }
};

modIniFile::modIniFile(QString programFolder)
    : m_programFolder(std::move(programFolder)), m_cache(std::make_shared<Cache>()) {}

QString modIniFile::IniFilePath() const {
    return JoinPath(m_programFolder, QStringLiteral("iniKLB.ini"));
}

IniFileState modIniFile::FileState() const {
    return m_cache->Load(IniFilePath()).state;
}

std::int32_t modIniFile::ReadIniInt(const QString& section, const QString& key,
                                    std::int32_t defaultValue) const {
    const Snapshot snapshot = m_cache->Load(IniFilePath());
    const std::optional<IniValue> value =
        snapshot.document ? FindIniEntry(*snapshot.document, section, key) : std::nullopt;
    // An empty value reads as the default there too; text without digits reads as 0.
    if (!value || value->text.isEmpty()) {
        return defaultValue;
    }
    return ParseIniInt(value->text);
}

QString modIniFile::ReadIniText(const QString& section, const QString& key,
                                const QString& defaultValue) const {
    const Snapshot snapshot = m_cache->Load(IniFilePath());
    if (snapshot.document) {
        // A key that is present with an empty value gives empty text, not the default, unlike
        // ReadIniInt.
        if (std::optional<IniValue> value = FindIniEntry(*snapshot.document, section, key)) {
            return CutToIniBytes(value->text, value->encoding, kMaxTextBytes);
        }
    }
    // A default has no line of its own, so it is measured in the file's form, or in UTF-8 when
    // there is no document.
    const IniEncoding form = snapshot.document ? snapshot.document->form : IniEncoding::Utf8;
    return CutToIniBytes(WithoutTrailingSpaces(defaultValue), form, kMaxTextBytes);
}

// Returns 1 when the file was written and 0 when the write was refused or failed.
std::int32_t modIniFile::WriteIniText(const QString& section, const QString& key,
                                      const QString& value) const {
    if (!IsWritableIniName(section, false) || !IsWritableIniName(key, true)) {
        return 0;
    }
    const Snapshot snapshot = m_cache->Load(IniFilePath());
    // A file that cannot be read is left as it is rather than replaced by one key.
    if (snapshot.state == IniFileState::Unreadable) {
        return 0;
    }
    // A copy, so a refused or failed write leaves the cached document matching the disk. A missing
    // file starts from an empty document.
    IniDocument document = snapshot.document ? *snapshot.document : IniDocument{};
    SetIniValue(document, section, key, value);
    const QByteArray bytes = IniDocumentBytes(document);
    if (bytes.size() > kMaxIniFileBytes) {
        return 0; // it could not be read back
    }
    return WriteFileAtomically(IniFilePath(), bytes, LinkHandling::WriteThroughLink) ? 1 : 0;
}
