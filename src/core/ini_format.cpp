#include "core/ini_format.h"

#include "core/text.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringView>

namespace {

// ICU's name for the code page that the original platform calls Shift_JIS.
constexpr const char* kCp932 = "windows-31j";
constexpr QByteArrayView kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

bool IsControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

QStringView Trimmed(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

bool SameName(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct IniLine {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    QStringView name;
    QStringView value;
};

// Comments, blank lines and whatever else is not a section or a key are Other: kept, not read.
IniLine ClassifyLine(QStringView line) {
    const QStringView text = Trimmed(line);
    if (text.startsWith(u';')) {
        return {};
    }
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) {
            return {};
        }
        return {IniLine::Kind::Section, Trimmed(text.sliced(1, close - 1)), {}};
    }
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) {
        return {};
    }
    return {IniLine::Kind::Key, Trimmed(text.first(equals)), Trimmed(text.sliced(equals + 1))};
}

// Only the first section of a name counts, and within it the first key of a name.
struct KeyPlace {
    qsizetype header = -1;
    qsizetype lastKey = -1;
    qsizetype key = -1;
};

KeyPlace LocateKey(const QStringList& lines, QStringView section, QStringView key) {
    KeyPlace place;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const IniLine line = ClassifyLine(lines[i]);
        if (line.kind == IniLine::Kind::Section) {
            if (place.header >= 0) {
                break;
            }
            if (SameName(line.name, section)) {
                place.header = i;
            }
        } else if (line.kind == IniLine::Kind::Key && place.header >= 0) {
            place.lastKey = i;
            if (SameName(line.name, key)) {
                place.key = i;
                break;
            }
        }
    }
    return place;
}

QStringList SplitLines(QStringView text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n') {
            continue;
        }
        lines.append(text.sliced(start, i - start).toString());
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines.append(text.sliced(start).toString());
    }
    return lines;
}

QString WithoutControls(const QString& value) {
    QString clean = value;
    for (QChar& c : clean) {
        if (IsControl(c)) {
            c = u' ';
        }
    }
    return clean;
}

QString CutUtf8(const QString& text, qsizetype maxBytes) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes) {
        return text;
    }
    qsizetype end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) {
        --end;
    }
    return QString::fromUtf8(bytes.first(end));
}

QString CutCp932(const QString& text, qsizetype maxBytes) {
    QStringEncoder encoder(kCp932, QStringConverter::Flag::Stateless);
    QStringDecoder decoder(kCp932, QStringConverter::Flag::Stateless);
    if (!encoder.isValid() || !decoder.isValid()) {
        return text;
    }
    const QByteArray bytes = encoder.encode(text);
    if (bytes.size() <= maxBytes) {
        return text;
    }
    qsizetype end = 0;
    while (end < bytes.size()) {
        const qsizetype width = IsCp932LeadByte(static_cast<unsigned char>(bytes[end])) ? 2 : 1;
        if (end + width > maxBytes) {
            break;
        }
        end += width;
    }
    return decoder.decode(bytes.first(end));
}

} // namespace

std::optional<IniDocument> ParseIniBytes(const QByteArray& bytes) {
    IniDocument document;
    QByteArrayView rest(bytes);
    if (rest.startsWith(kUtf8Bom)) {
        document.byteOrderMark = true;
        rest = rest.sliced(kUtf8Bom.size());
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(rest);
    if (utf8.hasError()) {
        QStringDecoder cp932(kCp932, QStringConverter::Flag::Stateless);
        if (!cp932.isValid()) {
            return std::nullopt;
        }
        text = cp932.decode(rest);
        document.encoding = IniEncoding::Cp932;
        document.byteOrderMark = false;
    }
    document.lines = SplitLines(text);
    return document;
}

QByteArray IniDocumentBytes(const IniDocument& document) {
    QByteArray bytes;
    if (document.byteOrderMark && document.encoding == IniEncoding::Utf8) {
        bytes += kUtf8Bom;
    }
    for (const QString& line : document.lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

std::optional<QString> FindIniValue(const IniDocument& document, const QString& section,
                                    const QString& key) {
    const QStringView sectionName = Trimmed(section);
    const QStringView keyName = Trimmed(key);
    if (sectionName.isEmpty() || keyName.isEmpty()) {
        return std::nullopt;
    }
    const KeyPlace place = LocateKey(document.lines, sectionName, keyName);
    if (place.key < 0) {
        return std::nullopt;
    }
    QStringView value = ClassifyLine(document.lines[place.key]).value;
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        value = value.sliced(1, value.size() - 2);
    }
    return value.toString();
}

bool IsWritableIniName(const QString& name, bool isKey) {
    const QStringView text = Trimmed(name);
    if (text.isEmpty()) {
        return false;
    }
    // Such a key line would read back as a comment or a section.
    if (isKey && (text.startsWith(u';') || text.startsWith(u'['))) {
        return false;
    }
    for (const QChar c : text) {
        if (IsControl(c) || c == u']' || c == u'=') {
            return false;
        }
    }
    return true;
}

void SetIniValue(IniDocument& document, const QString& section, const QString& key,
                 const QString& value) {
    const QStringView sectionName = Trimmed(section);
    const QStringView keyName = Trimmed(key);
    const QString clean = WithoutControls(value);
    const KeyPlace place = LocateKey(document.lines, sectionName, keyName);
    if (place.key >= 0) {
        // The name keeps the spelling the file gave it.
        const QString line = ClassifyLine(document.lines[place.key]).name.toString() + u'=' + clean;
        document.lines[place.key] = line;
    } else if (place.header >= 0) {
        const qsizetype after = place.lastKey >= 0 ? place.lastKey : place.header;
        document.lines.insert(after + 1, keyName.toString() + u'=' + clean);
    } else {
        document.lines.append(u'[' + sectionName.toString() + u']');
        document.lines.append(keyName.toString() + u'=' + clean);
    }
}

QString CutToIniBytes(const QString& text, IniEncoding encoding, qsizetype maxBytes) {
    return encoding == IniEncoding::Utf8 ? CutUtf8(text, maxBytes) : CutCp932(text, maxBytes);
}

std::int32_t ParseIniInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() <= u' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::uint32_t total = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        total = total * 10u + static_cast<std::uint32_t>(text[i].unicode() - u'0');
    }
    if (negative) {
        total = 0u - total;
    }
    return static_cast<std::int32_t>(total);
}
