#pragma once

#include <QString>
#include <cstdint>
#include <memory>

enum class IniFileState {
    Missing, // reads give their defaults; the first write creates the file
    Readable,
    Unreadable // not a regular file, over the size limit, not readable or not text: reads give
               // their defaults and nothing is written to it
};

// The settings file iniKLB.ini in the program folder. Every call looks at the file, so a value
// written is what the next read returns; an unchanged file is not parsed again. Reads and writes
// behave as Windows' INI functions do for what the program uses, so settings files carried
// over from Windows keep working.
class modIniFile final {
public:
    explicit modIniFile(QString programFolder);

    QString IniFilePath() const;

    std::int32_t ReadIniInt(const QString& section, const QString& key,
                            std::int32_t defaultValue) const;
    // At most 255 bytes of the value (as the file stores it), never cut inside a character.
    QString ReadIniText(const QString& section, const QString& key,
                        const QString& defaultValue) const;
    // 1 when written, 0 when not. The file is replaced whole by rename; a settings file that is a
    // link stays one.
    std::int32_t WriteIniText(const QString& section, const QString& key,
                              const QString& value) const;

    IniFileState FileState() const;

    struct Cache;

private:
    QString m_programFolder;
    std::shared_ptr<Cache> m_cache;
};

// Larger settings files are not read (and so never rewritten).
inline constexpr qint64 kMaxIniFileBytes = 1024 * 1024;

// Said once when the settings file could not be read.
inline constexpr char kUnreadableIniMessage[] =
    "設定ファイル iniKLB.ini "
    "を読み込めませんでした。ファイルはそのままにして、既定の設定で動きます。";
