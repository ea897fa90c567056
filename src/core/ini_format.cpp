/*
 * Reads an INI file into lines that remember their bytes, encoding and line end, finds and sets
 * values in them, and turns them back into bytes. ParseIniBytes chooses the form by the byte order
 * mark, then splits and decodes. FindIniEntry and SetIniValue both search through LocateKey, so
 * they agree on which line counts. SetIniValue marks the lines it touches as changed, and
 * IniDocumentBytes encodes only those anew. SetIniValue does not check names, so a caller asks
 * IsWritableIniName first.
 */
#include "core/ini_format.h"

#include "core/page_charset.h"
#include "core/posix/utf8.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringView>
#include <string_view>

namespace {

constexpr QByteArrayView kUtf8Bom = "\xEF\xBB\xBF";
constexpr QByteArrayView kUtf16LeBom = "\xFF\xFE";
constexpr QByteArrayView kUtf16BeBom = "\xFE\xFF";

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

bool IsControl(QChar c) {
    // A tab is a control here and a blank in IsBlank: at the ends of a name it is trimmed away,
    // inside one it makes IsWritableIniName refuse.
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
    // A view into text, not a copy. For text of blanks alone both ends meet and the view is empty.
    return text.sliced(begin, end - begin);
}

bool SameName(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// name and value are views into the text given to ClassifyLine, so they hold only as long as that
// text lives unchanged.
struct ParsedLine {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    QStringView name;
    QStringView value;
};

// Comments, blank lines and whatever else is not a section or a key are Other: kept, not read.
ParsedLine ClassifyLine(QStringView line) {
    const QStringView text = Trimmed(line);
    if (text.startsWith(u';')) {
        return {};
    }
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        // An unclosed bracket makes the whole line Other, even with an equals sign in it.
        if (close < 0) {
            return {};
        }
        // The first closing bracket ends the name and the rest is ignored: "[ Url ] x" is the
        // section "Url".
        return {ParsedLine::Kind::Section, Trimmed(text.sliced(1, close - 1)), {}};
    }
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) {
        return {};
    }
    // Only the first equals sign splits: "a = b=c" is key "a" with value "b=c". A semicolon later
    // in the line stays part of the value, as only one at the start makes a comment.
    return {ParsedLine::Kind::Key, Trimmed(text.first(equals)), Trimmed(text.sliced(equals + 1))};
}

// Only the first section of a name counts, and within it the first key of a name.
struct KeyPlace {
    // Indexes into the document's lines, -1 where nothing was found. lastKey is the last key line
    // seen in the section, after which SetIniValue puts a new key.
    qsizetype header = -1;
    qsizetype lastKey = -1;
    qsizetype key = -1;
};

KeyPlace LocateKey(const QList<IniLine>& lines, QStringView section, QStringView key) {
    KeyPlace place;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ParsedLine line = ClassifyLine(lines[i].text);
        if (line.kind == ParsedLine::Kind::Section) {
            // The next header ends the wanted section, whatever its name.
            if (place.header >= 0) {
                break;
            }
            if (SameName(line.name, section)) {
                place.header = i;
            }
        } else if (line.kind == ParsedLine::Kind::Key && place.header >= 0) {
            // Moves on for key lines only, so a new key goes above any comments and blank lines
            // that close the section.
            place.lastKey = i;
            if (SameName(line.name, key)) {
                place.key = i;
                break;
            }
        }
    }
    return place;
}

QString WithoutControls(const QString& value) {
    QString clean = value;
    for (QChar& c : clean) {
        // A CR or LF left in a value would start a new line, which could read back as another key
        // or section.
        if (IsControl(c)) {
            c = u' ';
        }
    }
    return clean;
}

bool IsAscii(QByteArrayView bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The one rule of valid UTF-8 for reading and writing alike (no overlong form, surrogate or value
// past U+10FFFF).
bool IsUtf8(QByteArrayView bytes) {
    return posix::IsUtf8(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
}

// Splits at CR, LF or CRLF, each line keeping its own bytes and line end.
template <typename IsBreak>
void SplitLines(QByteArrayView bytes, qsizetype unit, IsBreak isBreak, QList<IniLine>& lines) {
    // Steps by whole code units, unit bytes at a time: in UTF-16 the byte 0x0A may be half of
    // another character, such as U+010A.
    qsizetype start = 0;
    qsizetype i = 0;
    while (i + unit <= bytes.size()) {
        const int kind = isBreak(bytes.sliced(i, unit)); // 0 none, 1 CR, 2 LF
        if (kind == 0) {
            i += unit;
            continue;
        }
        qsizetype next = i + unit;
        // Looks one unit ahead so that CRLF counts as one end and not as two with an empty line
        // between them.
        if (kind == 1 && next + unit <= bytes.size() && isBreak(bytes.sliced(next, unit)) == 2) {
            next += unit;
        }
        IniLine line;
        line.bytes = bytes.sliced(start, i - start).toByteArray();
        line.end = bytes.sliced(i, next - i).toByteArray();
        lines.append(std::move(line));
        start = i = next;
    }
    // Reached with bytes left only when the last line has no end. A file that closes with a line
    // end gets no empty line after it, and an empty file gets no lines.
    if (start < bytes.size()) {
        IniLine line;
        line.bytes = bytes.sliced(start).toByteArray();
        lines.append(std::move(line));
    }
}

QByteArray EncodeLine(const QString& text, IniEncoding encoding) {
    if (encoding == IniEncoding::Utf16Le || encoding == IniEncoding::Utf16Be) {
        QStringEncoder utf16(encoding == IniEncoding::Utf16Le ? QStringConverter::Utf16LE
                                                              : QStringConverter::Utf16BE,
                             QStringConverter::Flag::Stateless);
        return utf16.encode(text);
    }
    if (encoding == IniEncoding::Cp932) {
        QStringEncoder cp932(kCp932Name, QStringConverter::Flag::Stateless);
        if (cp932.isValid()) {
            // Stored as a QByteArray first, because encode returns a proxy and converts only on
            // this assignment; hasError has nothing to report before that.
            QByteArray bytes = cp932.encode(text);
            // Bytes that happen to be valid UTF-8 would be read back as UTF-8.
            if (!cp932.hasError() && (IsAscii(bytes) || !IsUtf8(bytes))) {
                return bytes;
            }
        }
        // What CP932 cannot hold goes as UTF-8, which reads back as the same text.
    }
    return text.toUtf8();
}

// The longest start of text whose characters take at most maxBytes, each as width says. The
// result is always a start of the text, even for characters the encoding cannot hold.
template <typename Width> QString CutByWidth(const QString& text, qsizetype maxBytes, Width width) {
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A surrogate pair is measured and kept as one character, so the cut cannot leave half of
        // it.
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const QStringView character = QStringView(text).sliced(end, pair ? 2 : 1);
        used += width(character);
        // Stops at the first character that does not fit, even if a narrower one follows. With 4
        // bytes of UTF-8, "aあb" counts 1, 4, 5 and is cut to "aあ"; with 0 bytes the result is
        // empty.
        if (used > maxBytes) {
            break;
        }
        end += character.size();
    }
    return text.first(end);
}

qsizetype Utf8Width(QStringView character) {
    const char16_t c = character[0].unicode();
    // Two units are a surrogate pair and take 4 bytes. Of single units, "a" takes 1, "é" 2 and "あ"
    // 3.
    return character.size() == 2 ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

QString CutUtf8(const QString& text, qsizetype maxBytes) {
    // One UTF-16 unit takes at most 3 bytes in UTF-8 (a pair takes 4 for its two), so 10 units fit
    // in 30 bytes without being measured.
    if (text.size() * 3 <= maxBytes) {
        return text;
    }
    return CutByWidth(text, maxBytes, Utf8Width);
}

QString CutCp932(const QString& text, qsizetype maxBytes) {
    // Allows 4 bytes for each unit, more than either CP932 or UTF-8 needs, so short text skips the
    // converter.
    if (text.size() <= maxBytes / 4) {
        return text;
    }
    QStringEncoder encoder(kCp932Name, QStringConverter::Flag::Stateless);
    // Without a CP932 converter EncodeLine writes UTF-8, so the cut has to count in UTF-8 as well.
    if (!encoder.isValid()) {
        return CutUtf8(text, maxBytes);
    }
    return CutByWidth(text, maxBytes, [&encoder](QStringView character) {
        if (character[0].unicode() < 0x80) {
            return qsizetype{1};
        }
        const QByteArray bytes = encoder.encode(character);
        if (!encoder.hasError()) {
            return bytes.size();
        }
        // The code page's converter keeps its error once set: a fresh one for what follows.
        encoder = QStringEncoder(kCp932Name, QStringConverter::Flag::Stateless);
        // What CP932 cannot hold is written as UTF-8.
        return Utf8Width(character);
    });
}

QByteArray FirstLineEnd(const QList<IniLine>& lines, const QByteArray& fallback) {
    for (const IniLine& line : lines) {
        if (!line.end.isEmpty()) {
            // These are raw bytes in the file's own encoding: CRLF is two bytes in an 8-bit file
            // and four in UTF-16.
            return line.end;
        }
    }
    return fallback;
}

int EightBitBreak(QByteArrayView unit) {
    return unit[0] == '\r' ? 1 : unit[0] == '\n' ? 2 : 0;
}

// Decodes line by line, so a file may mix UTF-8 and CP932 and each line keeps its own encoding for
// a later write. Gives nothing for a file with a zero byte, or when a line needs CP932 and no
// converter for it exists.
std::optional<IniDocument> ParseEightBit(QByteArrayView bytes, bool byteOrderMark) {
    if (bytes.contains('\0')) {
        return std::nullopt;
    }
    IniDocument document;
    document.byteOrderMark = byteOrderMark;
    // Lines can be split before their encoding is known, because neither UTF-8 nor CP932 uses the
    // CR or LF byte inside a longer character.
    SplitLines(bytes, 1, EightBitBreak, document.lines);
    document.newline = FirstLineEnd(document.lines, QByteArrayLiteral("\r\n"));
    // ConvertInitialBom keeps a mark at the start of the input as a character. The decoder would
    // otherwise drop it, and here each line is an input of its own.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    std::optional<QStringDecoder> cp932;
    bool sawCp932 = false;
    bool sawUtf8 = false;
    QList<bool> ascii(document.lines.size(), false);
    for (qsizetype i = 0; i < document.lines.size(); ++i) {
        IniLine& line = document.lines[i];
        if (IsAscii(line.bytes)) {
            // ASCII reads the same in both encodings, so such a line gets its encoding at the end,
            // once the form of the whole file is known.
            ascii[i] = true;
            line.text = QString::fromLatin1(line.bytes);
            continue;
        }
        // The writer's rule too: bytes it writes as CP932 never read back as UTF-8.
        if (IsUtf8(line.bytes)) {
            utf8.resetState();
            line.text = utf8.decode(line.bytes);
            sawUtf8 = true;
            continue;
        }
        // Made only when a line needs it, so files without CP932 can be read where the converter
        // is absent.
        if (!cp932) {
            cp932.emplace(kCp932Name, QStringConverter::Flag::Stateless);
        }
        if (!cp932->isValid()) {
            return std::nullopt;
        }
        cp932->resetState();
        line.text = cp932->decode(line.bytes);
        line.encoding = IniEncoding::Cp932;
        sawCp932 = true;
    }
    // The form is what SetIniValue gives new lines. It is CP932 only with at least one CP932 line,
    // no UTF-8 line and no mark; a file of ASCII alone becomes UTF-8.
    document.form = !byteOrderMark && sawCp932 && !sawUtf8 ? IniEncoding::Cp932 : IniEncoding::Utf8;
    for (qsizetype i = 0; i < document.lines.size(); ++i) {
        if (ascii[i]) {
            document.lines[i].encoding = document.form;
        }
    }
    return document;
}

std::optional<IniDocument> ParseUtf16(QByteArrayView bytes, IniEncoding form) {
    const bool little = form == IniEncoding::Utf16Le;
    // Puts the two bytes in order: 0D 00 in little-endian and 00 0D in big-endian both give
    // 0x000D.
    const auto codeUnit = [little](QByteArrayView unit) {
        const auto low = static_cast<unsigned char>(unit[little ? 0 : 1]);
        const auto high = static_cast<unsigned char>(unit[little ? 1 : 0]);
        return static_cast<char16_t>(low | (high << 8));
    };
    // A byte short of whole code units: a damaged file, whose lines can no longer be told apart.
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i + 2 <= bytes.size(); i += 2) {
        // A zero code unit is refused, as a zero byte is in ParseEightBit.
        if (codeUnit(bytes.sliced(i, 2)) == 0) {
            return std::nullopt;
        }
    }
    IniDocument document;
    document.form = form;
    document.byteOrderMark = true;
    SplitLines(
        bytes, 2,
        [&codeUnit](QByteArrayView unit) {
            const char16_t c = codeUnit(unit);
            return c == u'\r' ? 1 : c == u'\n' ? 2 : 0;
        },
        document.lines);
    document.newline =
        FirstLineEnd(document.lines, EncodeLine(QStringLiteral("\r\n"), document.form));
    QStringDecoder decoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::Stateless |
                               QStringConverter::Flag::ConvertInitialBom);
    for (IniLine& line : document.lines) {
        decoder.resetState();
        line.text = decoder.decode(line.bytes);
        line.encoding = form;
    }
    return document;
}

} // namespace

std::optional<IniDocument> ParseIniBytes(const QByteArray& bytes) {
    const QByteArrayView all(bytes);
    if (all.startsWith(kUtf8Bom)) {
        return ParseEightBit(all.sliced(kUtf8Bom.size()), true);
    }
    // A UTF-32 little-endian file starts with the same two bytes; the zero code unit that follows
    // them makes ParseUtf16 refuse it.
    if (all.startsWith(kUtf16LeBom)) {
        return ParseUtf16(all.sliced(2), IniEncoding::Utf16Le);
    }
    if (all.startsWith(kUtf16BeBom)) {
        return ParseUtf16(all.sliced(2), IniEncoding::Utf16Be);
    }
    std::optional<IniDocument> document = ParseEightBit(all, false);
    return document;
}

QByteArray IniDocumentBytes(const IniDocument& document) {
    QByteArray bytes;
    if (document.byteOrderMark) {
        bytes += document.form == IniEncoding::Utf16Le   ? kUtf16LeBom
                 : document.form == IniEncoding::Utf16Be ? kUtf16BeBom
                                                         : kUtf8Bom;
    }
    const QByteArray newline = document.newline.isEmpty()
                                   ? EncodeLine(QStringLiteral("\r\n"), document.form)
                                   : document.newline;
    for (qsizetype i = 0; i < document.lines.size(); ++i) {
        const IniLine& line = document.lines[i];
        // An unchanged line goes out as the bytes that were read, so even one that did not decode
        // well survives a rewrite.
        bytes += line.changed ? EncodeLine(line.text, line.encoding) : line.bytes;
        if (!line.end.isEmpty()) {
            // A last line read without an end needs one as soon as SetIniValue has put another
            // line after it. A line that is still last stays without.
            bytes += line.end;
        } else if (i + 1 < document.lines.size()) {
            bytes += newline;
        }
    }
    return bytes;
}

std::optional<IniValue> FindIniEntry(const IniDocument& document, const QString& section,
                                     const QString& key) {
    const QStringView sectionName = Trimmed(section);
    const QStringView keyName = Trimmed(key);
    // A line such as "=x" parses as a key with an empty name; this keeps it from being found.
    if (sectionName.isEmpty() || keyName.isEmpty()) {
        return std::nullopt;
    }
    const KeyPlace place = LocateKey(document.lines, sectionName, keyName);
    if (place.key < 0) {
        return std::nullopt;
    }
    const IniLine& line = document.lines[place.key];
    QStringView value = ClassifyLine(line.text).value;
    // Takes off one pair of equal quotes. The length test keeps a lone quote from matching itself,
    // and a value whose two quotes differ stays as it is.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        value = value.sliced(1, value.size() - 2);
    }
    return IniValue{value.toString(), line.encoding};
}

bool IsWritableIniName(const QString& name, bool isKey) {
    // Judges the trimmed name, because SetIniValue trims it the same way before writing.
    const QStringView text = Trimmed(name);
    if (text.isEmpty()) {
        return false;
    }
    // Such a key line would read back as a comment or a section.
    if (isKey && (text.startsWith(u';') || text.startsWith(u'['))) {
        return false;
    }
    for (const QChar c : text) {
        // A section name ends at the first closing bracket and a key at the first equals sign, so
        // a name holding one would be read back shorter. A line end would split the line in two.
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
    // A new line ends as the line before it does: that end was followed by the same next line
    // before, so the two cannot merge into one line end (a lone CR before an LF would).
    const auto newLine = [&document](QString text, qsizetype after) {
        IniLine line;
        line.text = std::move(text);
        line.encoding = document.form;
        line.end = after >= 0 && !document.lines[after].end.isEmpty() ? document.lines[after].end
                                                                      : document.newline;
        line.changed = true;
        return line;
    };
    // Three cases: the key exists and its line is rewritten, only the section exists and a key
    // line is inserted, or both are missing and go at the end.
    if (place.key >= 0) {
        // The name keeps the spelling the file gave it, the line its encoding and line end.
        IniLine& line = document.lines[place.key];
        // The name is copied out with toString because it is a view into the text being replaced.
        // Anything else on the line, such as quotes around the old value, is dropped.
        line.text = ClassifyLine(line.text).name.toString() + u'=' + clean;
        line.bytes.clear();
        line.changed = true;
    } else if (place.header >= 0) {
        // Goes after the section's last key, or right below the header when the section has no
        // keys.
        const qsizetype after = place.lastKey >= 0 ? place.lastKey : place.header;
        document.lines.insert(after + 1, newLine(keyName.toString() + u'=' + clean, after));
    } else {
        // With -1 both lines take the document's own line end. If the line before the header has
        // none, IniDocumentBytes adds it.
        document.lines.append(newLine(u'[' + sectionName.toString() + u']', -1));
        document.lines.append(newLine(keyName.toString() + u'=' + clean, -1));
    }
}

QString CutToIniBytes(const QString& text, IniEncoding encoding, qsizetype maxBytes) {
    // Encodings other than CP932, UTF-16 included, are measured by their length in UTF-8.
    return encoding == IniEncoding::Cp932 ? CutCp932(text, maxBytes) : CutUtf8(text, maxBytes);
}

// Reads as far as the digits go and never fails: " 42abc" gives 42, and text without leading
// digits gives 0.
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
    // Unsigned, so a number that is too long wraps around instead of being undefined: 4294967297
    // comes out as 1.
    std::uint32_t total = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        total = total * 10u + static_cast<std::uint32_t>(text[i].unicode() - u'0');
    }
    if (negative) {
        // Negated while still unsigned, which also covers the smallest value: 2147483648 with a
        // minus sign becomes -2147483648 without signed overflow.
        total = 0u - total;
    }
    return static_cast<std::int32_t>(total);
}
