#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The INI text form of the settings file, apart from the file itself: bytes in, lines, bytes
// out. Settings files written on the original platform are in its Japanese code page (CP932);
// ours are UTF-8.
enum class IniEncoding { Utf8, Cp932 };

struct IniDocument {
    QStringList lines; // without their line ends
    IniEncoding encoding = IniEncoding::Utf8;
    bool byteOrderMark = false;
};

// Nothing when the bytes are not UTF-8 and CP932 cannot be decoded here.
std::optional<IniDocument> ParseIniBytes(const QByteArray& bytes);

// Always UTF-8 with CRLF line ends: a CP932 file that is rewritten becomes UTF-8 whole.
QByteArray IniDocumentBytes(const IniDocument& document);

// The value with its blanks and one pair of matching outer quotes removed; nothing when the
// first section of that name has no such key.
std::optional<QString> FindIniValue(const IniDocument& document, const QString& section,
                                    const QString& key);

// Names that could not be read back as written (empty, or holding "]", "=" or a control
// character) are refused.
bool IsWritableIniName(const QString& name, bool isKey);

// Replaces the first such key in place, or adds it after the last key of the first such
// section, or adds the section at the end. Control characters in the value become blanks so
// that a value can never add a line.
void SetIniValue(IniDocument& document, const QString& section, const QString& key,
                 const QString& value);

// At most maxBytes bytes of text as the encoding stores it, never cut inside a character.
QString CutToIniBytes(const QString& text, IniEncoding encoding, qsizetype maxBytes);

// Leading blanks, an optional sign, decimal digits up to the first other character; wraps to
// 32 bits. No digits gives 0.
std::int32_t ParseIniInt(const QString& text);
