#include "core/modinifile.h"

#include "core/atomic_file.h"
#include "core/ini_format.h"
#include "core/program_context.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr qsizetype kMaxTextBytes = 255;

// Nothing when the file is missing, cannot be read or cannot be decoded.
std::optional<IniDocument> ReadDocument(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return ParseIniBytes(file.readAll());
}

// The original platform drops trailing blanks from the default it is given.
QString WithoutTrailingSpaces(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ') {
        --end;
    }
    return text.first(end);
}

struct StoredValue {
    std::optional<QString> value;
    IniEncoding encoding = IniEncoding::Utf8; // the file's, for cutting what is read
};

StoredValue ReadStoredValue(const QString& path, const QString& section, const QString& key) {
    const std::optional<IniDocument> document = ReadDocument(path);
    if (!document) {
        return {};
    }
    return {FindIniValue(*document, section, key), document->encoding};
}

} // namespace

QString modIniFile::IniFilePath() const {
    return JoinPath(m_programFolder, QStringLiteral("iniKLB.ini"));
}

std::int32_t modIniFile::ReadIniInt(const QString& section, const QString& key,
                                    std::int32_t defaultValue) const {
    const std::optional<QString> value = ReadStoredValue(IniFilePath(), section, key).value;
    // An empty value reads as the default there too; text without digits reads as 0.
    if (!value || value->isEmpty()) {
        return defaultValue;
    }
    return ParseIniInt(*value);
}

QString modIniFile::ReadIniText(const QString& section, const QString& key,
                                const QString& defaultValue) const {
    const StoredValue stored = ReadStoredValue(IniFilePath(), section, key);
    return CutToIniBytes(stored.value ? *stored.value : WithoutTrailingSpaces(defaultValue),
                         stored.encoding, kMaxTextBytes);
}

std::int32_t modIniFile::WriteIniText(const QString& section, const QString& key,
                                      const QString& value) const {
    if (!IsWritableIniName(section, false) || !IsWritableIniName(key, true)) {
        return 0;
    }
    const QString path = IniFilePath();
    IniDocument document;
    if (QFileInfo::exists(path)) {
        // A file that cannot be read is left as it is rather than replaced by one key.
        std::optional<IniDocument> existing = ReadDocument(path);
        if (!existing) {
            return 0;
        }
        document = std::move(*existing);
    }
    SetIniValue(document, section, key, value);
    return WriteFileAtomically(path, IniDocumentBytes(document)) ? 1 : 0;
}
