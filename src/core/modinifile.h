#pragma once

#include <QString>
#include <cstdint>

// The settings file iniKLB.ini in the program folder. No cache: every call reads or writes the
// file, so a value written is what the next read returns. Reads and writes behave as the
// private-profile functions of the original platform do for what the program uses, so settings
// files carried over from there keep working.
class modIniFile final {
public:
    explicit modIniFile(QString programFolder) : m_programFolder(std::move(programFolder)) {}

    QString IniFilePath() const;

    std::int32_t ReadIniInt(const QString& section, const QString& key,
                            std::int32_t defaultValue) const;
    // At most 255 bytes of the value (as the file stores it), never cut inside a character.
    QString ReadIniText(const QString& section, const QString& key,
                        const QString& defaultValue) const;
    // 1 when written, 0 when not. The file is replaced whole by rename.
    std::int32_t WriteIniText(const QString& section, const QString& key,
                              const QString& value) const;

    const QString& ProgramFolder() const { return m_programFolder; }

private:
    QString m_programFolder;
};
