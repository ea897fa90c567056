// Any bytes as a settings file. Read unchanged it writes back byte for byte; a written key reads
// back as written; a write leaves every other key's value as it was and adds no line beyond the
// key's own (and its section's).
#include "core/ini_format.h"

#include <QList>
#include <QStringView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>

namespace {

// Parses the input, notes the value of each key it names, writes one value chosen by a hash of the
// input, then serialises and parses again to compare. NamesIn finds the keys with its own small
// scan, while ValueOf asks the real lookup. ReadBack predicts how the written value should return.
// The hash depends on the bytes alone, so within one build a failing input fails the same way when
// run again.
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "settings: %s\n", what);
        std::abort();
    }
}

// Returns a view into the caller's text, which must outlive it. Line breaks are not among the
// blanks.
QStringView Trimmed(QStringView text) {
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; };
    while (!text.isEmpty() && blank(text.front())) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && blank(text.back())) {
        text.chop(1);
    }
    return text;
}

using Name = std::pair<QString, QString>; // section, key

// Every section-and-key pair the file names, in order.
QList<Name> NamesIn(const IniDocument& document) {
    // Duplicate keys are kept, and keys before the first named section are skipped.
    QList<Name> names;
    QString section;
    for (const IniLine& line : document.lines) {
        const QStringView text = Trimmed(line.text);
        if (text.startsWith(u';')) {
            continue;
        }
        if (text.startsWith(u'[')) {
            // For "[Ken]" the bracket closes at 4, so three characters from 1 give Ken. A header
            // without a closing bracket leaves the former section in force.
            const qsizetype close = text.indexOf(u']');
            if (close >= 0) {
                section = Trimmed(text.sliced(1, close - 1)).toString();
            }
            continue;
        }
        const qsizetype equals = text.indexOf(u'=');
        if (equals >= 0 && !section.isEmpty()) {
            names.append({section, Trimmed(text.first(equals)).toString()});
        }
    }
    return names;
}

// Names differing only in case are the same key, so another spelling of the written key is not
// expected to keep its old value.
bool SameName(const Name& a, const Name& b) {
    return a.first.compare(b.first, Qt::CaseInsensitive) == 0 &&
           a.second.compare(b.second, Qt::CaseInsensitive) == 0;
}

// What a value reads back as: controls as blanks, outer blanks and one pair of quotes gone.
QString ReadBack(const QString& value) {
    // The order matters: a control character at the end first becomes a blank and is then trimmed.
    // Blanks inside the quotes stay, because nothing is trimmed after the quotes go. A lone quote
    // is kept, being shorter than two characters.
    QString clean = value;
    for (QChar& c : clean) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = u' ';
        }
    }
    QStringView text = Trimmed(clean);
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') &&
        text.back() == text.front()) {
        text = text.sliced(1, text.size() - 2);
    }
    return text.toString();
}

// Bounds the lookups per input; names past this count are not compared.
constexpr qsizetype kMaxNamesChecked = 64;

// An absent key gives nullopt, which stays distinct from a key with an empty value.
std::optional<QString> ValueOf(const IniDocument& document, const Name& name) {
    const std::optional<IniValue> entry = FindIniEntry(document, name.first, name.second);
    return entry ? std::optional<QString>(entry->text) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<IniDocument> document = ParseIniBytes(bytes);
    if (!document) {
        return 0;
    }
    Check(IniDocumentBytes(*document) == bytes, "unchanged file not written back byte for byte");

    QList<Name> names = NamesIn(*document);
    if (names.size() > kMaxNamesChecked) {
        names.resize(kMaxNamesChecked);
    }
    QList<std::optional<QString>> before;
    for (const Name& name : std::as_const(names)) {
        before.append(ValueOf(*document, name));
    }

    // The input chooses what is written: one of its own keys or a new one, and a value.
    const std::size_t seed =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size));
    // A copy, so that names keeps matching before index by index. The two fixed entries also keep
    // the list from being empty, which the remainder below needs.
    QList<Name> targets = names;
    targets.append({QStringLiteral("Past"), QStringLiteral("place")});
    targets.append({QStringLiteral("Neu"), QStringLiteral("scname-0")});
    const Name target = targets[static_cast<qsizetype>(seed % targets.size())];
    // The value with a line break and a section header would add lines if it were written raw. The
    // last one is up to 300 bytes of the input itself.
    const QStringList values{QStringLiteral("8"),
                             QString(),
                             QStringLiteral("  spaced  "),
                             QStringLiteral("\"quoted\""),
                             QStringLiteral("a\r\n[Ken]\thokk=True\x7F"),
                             QString::fromUtf8("最新"),
                             QString::fromUtf8("番組😀"),
                             QString::fromUtf8(bytes.left(300))};
    // Dividing first keeps value and target from moving in step: with 8 targets, seeds 8 and 16
    // both pick target 0 but values 1 and 2.
    const QString value = values[static_cast<qsizetype>((seed / 7) % values.size())];
    if (!IsWritableIniName(target.first, false) || !IsWritableIniName(target.second, true)) {
        return 0;
    }

    // The parsed document stays untouched for the line count below.
    IniDocument written = *document;
    SetIniValue(written, target.first, target.second, value);
    Check(written.lines.size() - document->lines.size() <= 2, "a write added more than two lines");
    const QByteArray out = IniDocumentBytes(written);
    const std::optional<IniDocument> reread = ParseIniBytes(out);
    Check(reread.has_value(), "what was written cannot be read");
    // A line break that got into the file would show here as an extra line.
    Check(reread->lines.size() == written.lines.size(), "the value added a line");
    Check(ValueOf(*reread, target) == ReadBack(value), "the written key does not read back");
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!SameName(names[i], target)) {
            Check(ValueOf(*reread, names[i]) == before[i], "another key's value changed");
        }
    }
    // The cut may shorten the value but must not alter what it keeps, even for characters that
    // CP932 cannot hold, such as the emoji above.
    for (const IniEncoding encoding : {IniEncoding::Utf8, IniEncoding::Cp932}) {
        Check(value.startsWith(CutToIniBytes(value, encoding, 255)),
              "a value read back cut is not the start of the value");
    }
    return 0;
}
