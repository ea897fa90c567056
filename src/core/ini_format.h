#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// The INI text form of the settings file, apart from the file itself: bytes in, lines, bytes
// out. Settings files written on Japanese Windows are in its code page (CP932);
// ours are UTF-8; Windows editors also save UTF-16 with a byte-order mark.
enum class IniEncoding { Utf8, Cp932, Utf16Le, Utf16Be };

struct IniLine {
    QString text; // without its line end
    IniEncoding encoding = IniEncoding::Utf8;
    QByteArray bytes; // as read, without the line end; written back unchanged unless changed
    QByteArray end;   // the line end as read (empty on a last line without one)
    bool changed = false;
};

// Without a byte-order mark each line is read on its own: UTF-8 when it is valid UTF-8, else
// CP932, so a stray byte costs no more than its line. A rewrite keeps every unchanged line byte
// for byte; a changed line keeps its own encoding and line end, and a new line takes the file's
// (with a mark: the mark's encoding; without: CP932 when the file's other text is CP932, else
// UTF-8). A line that CP932 cannot hold is written as UTF-8, which reads back the same.
struct IniDocument {
    QList<IniLine> lines;
    IniEncoding form = IniEncoding::Utf8;
    bool byteOrderMark = false;
    QByteArray newline = "\r\n"; // in the file's form: the first line end the file has
};

// Nothing when the bytes are not a text file (a NUL in an 8-bit file, say) or when a line needs
// CP932 and CP932 cannot be decoded here.
std::optional<IniDocument> ParseIniBytes(const QByteArray& bytes);

QByteArray IniDocumentBytes(const IniDocument& document);

struct IniValue {
    QString text;
    IniEncoding encoding = IniEncoding::Utf8; // the line's, for cutting what is read
};

// The value with its blanks and one pair of matching outer quotes removed; nothing when the
// first section of that name has no such key.
std::optional<IniValue> FindIniEntry(const IniDocument& document, const QString& section,
                                     const QString& key);

// Names that could not be read back as written (empty, or holding "]", "=" or a control
// character) are refused.
bool IsWritableIniName(const QString& name, bool isKey);

// Replaces the first such key in place, or adds it after the last key of the first such
// section, or adds the section at the end. Control characters in the value become blanks so
// that a value can never add a line.
void SetIniValue(IniDocument& document, const QString& section, const QString& key,
                 const QString& value);

// At most maxBytes bytes of text as the encoding stores it (UTF-16 files count UTF-8 bytes),
// never cut inside a character.
QString CutToIniBytes(const QString& text, IniEncoding encoding, qsizetype maxBytes);

// Leading blanks, an optional sign, decimal digits up to the first other character; wraps to
// 32 bits. No digits gives 0.
std::int32_t ParseIniInt(const QString& text);
