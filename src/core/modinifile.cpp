// Placeholder until the reader and writer land: defaults only.
#include "modinifile.h"

QString modIniFile::IniFilePath() const { return m_programFolder + QStringLiteral("/iniKLB.ini"); }

std::int32_t modIniFile::ReadIniInt(const QString&, const QString&, std::int32_t def) const {
    return def;
}

QString modIniFile::ReadIniText(const QString&, const QString&, const QString& def) const {
    return def;
}

std::int32_t modIniFile::WriteIniText(const QString&, const QString&, const QString&) const {
    return 0;
}
