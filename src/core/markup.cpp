/*
 * Cuts tags, attribute values, hour anchors and character entities out of page text without
 * building a document tree. ReadTag slices one tag into a name and an attribute string;
 * AttributeValue and AnchorHour search that attribute string, and IsBreakingTag judges the name.
 * The slices are views into the caller's text, so that text must outlive them. Failure comes back
 * as an empty optional, -1 or false, and no function keeps state between calls.
 */
#include "core/markup.h"

#include "core/text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Tags after which a reader sees a new line or cell: they leave a space.
constexpr std::array<std::string_view, 22> kBreakingTags = {
    "br", "p",  "div", "td", "th", "tr", "table", "tbody", "thead", "li",     "ul",
    "ol", "hr", "h1",  "h2", "h3", "h4", "h5",    "h6",    "title", "center", "address"};

} // namespace

bool SameAsciiWord(QStringView text, QLatin1StringView wanted) {
    if (text.size() != wanted.size()) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only text is folded, so a capital letter in wanted would never match.
        if (AsciiLower(text[i]) != QLatin1Char(wanted[i])) {
            return false;
        }
    }
    return true;
}

// Compares the first letter before the whole word, so most positions cost one test. wanted must
// not be empty, because its front is read at once.
qsizetype FindAsciiWord(QStringView text, QLatin1StringView wanted) {
    const char16_t first = AsciiLower(QLatin1Char(wanted.front())).unicode();
    const char16_t* data = text.utf16();
    // Negative when text is shorter than wanted; the loop then does not run and the answer is -1.
    const qsizetype last = text.size() - wanted.size();
    for (qsizetype i = 0; i <= last; ++i) {
        if (AsciiLower(QChar(data[i])).unicode() != first) {
            continue;
        }
        if (SameAsciiWord(text.mid(i, wanted.size()), wanted)) {
            return i;
        }
    }
    return -1;
}

std::optional<Tag> ReadTag(QStringView text, qsizetype at) {
    // On the characters themselves: every reader of a page reads each of its tags with this.
    const char16_t* data = text.utf16();
    const qsizetype size = text.size();
    qsizetype p = at + 1;
    Tag tag;
    if (p < size && data[p] == u'/') {
        ++p;
    }
    // ASCII characters are settled by plain comparisons, and only the others need the Unicode
    // digit lookup. Digits belong to the name so that "h1" stays whole.
    while (p < size &&
           (IsAsciiLetter(QChar(data[p])) ||
            (data[p] < 0x80 ? data[p] >= u'0' && data[p] <= u'9' : QChar(data[p]).isDigit()))) {
        ++p;
    }
    // Counted from at + 1, so the slash of an end tag stays in the name. A "<" followed by neither
    // letter nor digit gives an empty name.
    tag.name = text.mid(at + 1, p - at - 1);
    char16_t quote = 0;
    const qsizetype attributesStart = p;
    for (; p < size; ++p) {
        const char16_t c = data[p];
        // Inside quotes only the same quote character counts, so the ">" in alt="a>b" does not end
        // the tag. A quote left open runs to the end of the text and yields no tag.
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'>') {
            tag.attributes = text.mid(attributesStart, p - attributesStart);
            tag.end = p + 1;
            return tag;
        }
    }
    return std::nullopt;
}

// Tries each occurrence of name in turn until one stands as an attribute of its own, then reads
// what follows its "=". The result is a view into attributes.
std::optional<QStringView> AttributeValue(QStringView attributes, QLatin1StringView name) {
    qsizetype from = 0;
    while (from < attributes.size()) {
        const qsizetype found = FindAsciiWord(attributes.mid(from), name);
        if (found < 0) {
            return std::nullopt;
        }
        const qsizetype at = from + found;
        qsizetype p = at + name.size();
        // Set before any continue, so a rejected occurrence is never found again and the loop
        // always advances.
        from = p;
        // A whole attribute name: not the tail of another ("data-src" for "src").
        if (at > 0 && !IsMarkupSpace(attributes[at - 1]) &&
            attributes[at - 1] != QLatin1Char('"') && attributes[at - 1] != QLatin1Char('\'')) {
            continue;
        }
        while (p < attributes.size() && IsMarkupSpace(attributes[p])) {
            ++p;
        }
        if (p >= attributes.size() || attributes[p] != QLatin1Char('=')) {
            // At the end of the string, or after a blank, the name is complete and has no value.
            // Any other character means a longer name, such as "srcset" when "src" is wanted, and
            // the search goes on.
            if (p >= attributes.size() || IsMarkupSpace(attributes[p - 1])) {
                return QStringView(); // present without a value
            }
            continue;
        }
        ++p;
        while (p < attributes.size() && IsMarkupSpace(attributes[p])) {
            ++p;
        }
        if (p < attributes.size() &&
            (attributes[p] == QLatin1Char('\'') || attributes[p] == QLatin1Char('"'))) {
            const QChar quote = attributes[p];
            const qsizetype close = attributes.indexOf(quote, p + 1);
            // Without a closing quote the value takes the rest of the attributes.
            const qsizetype end = close < 0 ? attributes.size() : close;
            return attributes.mid(p + 1, end - p - 1);
        }
        qsizetype end = p;
        while (end < attributes.size() && !IsMarkupSpace(attributes[end]) &&
               attributes[end] != QLatin1Char('/')) {
            ++end;
        }
        return attributes.mid(p, end - p);
    }
    return std::nullopt;
}

// Walks by hand through name, "=", an optional quote, the letter l in either case and the digits.
// An end tag is turned away at once, since its name is "/a".
int AnchorHour(const Tag& tag) {
    if (!SameAsciiWord(tag.name, QLatin1StringView("a"))) {
        return -1;
    }
    const QStringView attributes = tag.attributes;
    const qsizetype name = FindAsciiWord(attributes, QLatin1StringView("name"));
    if (name < 0) {
        return -1;
    }
    qsizetype p = name + 4;
    const auto skipSpaces = [&] {
        while (p < attributes.size() && IsMarkupSpace(attributes[p])) {
            ++p;
        }
    };
    skipSpaces();
    if (p >= attributes.size() || attributes[p] != QLatin1Char('=')) {
        return -1;
    }
    ++p;
    skipSpaces();
    if (p < attributes.size() &&
        (attributes[p] == QLatin1Char('\'') || attributes[p] == QLatin1Char('"'))) {
        ++p;
    }
    if (p >= attributes.size() || AsciiLower(attributes[p]) != QLatin1Char('l')) {
        return -1;
    }
    ++p;
    int hour = 0;
    int digits = 0;
    // Stops after two digits and ignores what follows: "L7" gives 7, "L215" gives 21, and "L24" is
    // read as 24 and then refused by the range test.
    while (p < attributes.size() && attributes[p] >= QLatin1Char('0') &&
           attributes[p] <= QLatin1Char('9') && digits < 2) {
        hour = hour * 10 + (attributes[p].unicode() - '0');
        ++p;
        ++digits;
    }
    return digits > 0 && hour < 24 ? hour : -1;
}

std::optional<std::pair<char32_t, qsizetype>> ReadEntityCode(QStringView text, qsizetype at) {
    // An entity's name is short: the semicolon is looked for only that far.
    constexpr qsizetype kLongest = 10;
    // The position found is relative to at + 1, the character after "&". The min keeps the window
    // inside the text when "&" stands near its end.
    const qsizetype semicolon =
        text.mid(at + 1, std::min(kLongest, text.size() - at - 1)).indexOf(QLatin1Char(';'));
    if (semicolon < 0) {
        return std::nullopt;
    }
    const QStringView name = text.mid(at + 1, semicolon);
    // Adds the "&" and the ";" to the name: "&amp;" has its semicolon at 3, so 5 characters are
    // taken.
    const qsizetype length = semicolon + 2;
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint code =
            name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'))
                ? name.mid(2).toUInt(&ok, 16)
                : name.mid(1).toUInt(&ok, 10);
        // Zero, surrogates and anything above U+10FFFF are not characters that can stand alone in
        // text. "&#x41;" passes with 65, the letter A, and length 6.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return std::nullopt;
        }
        return std::pair{char32_t(code), length};
    }
    static const std::array<std::pair<const char*, char16_t>, 6> kNamed = {{{"amp", u'&'},
                                                                            {"lt", u'<'},
                                                                            {"gt", u'>'},
                                                                            {"quot", u'"'},
                                                                            {"apos", u'\''},
                                                                            {"nbsp", u' '}}};
    for (const auto& [named, character] : kNamed) {
        if (name.compare(QLatin1String(named), Qt::CaseInsensitive) == 0) {
            return std::pair{char32_t(character), length};
        }
    }
    return std::nullopt;
}

std::optional<std::pair<QString, qsizetype>> ReadEntity(QStringView text, qsizetype at) {
    const std::optional<std::pair<char32_t, qsizetype>> entity = ReadEntityCode(text, at);
    if (!entity) {
        return std::nullopt;
    }
    // A code point above U+FFFF becomes two UTF-16 units, so the string may be longer than one
    // QChar. The second member still counts characters of the source text.
    return std::pair{QString::fromUcs4(&entity->first, 1), entity->second};
}

bool IsBreakingTag(QStringView name) {
    // An end tag breaks like its start tag, so "/td" is looked up as "td".
    if (name.startsWith(QLatin1Char('/'))) {
        name = name.mid(1);
    }
    // Small letters in a word of at most the longest such name, then a look among those names.
    constexpr std::size_t kLongest = 7;
    // The limit is the length of "address" and also the size of the buffer below; a longer name in
    // kBreakingTags needs a larger kLongest, or it would never match.
    if (name.isEmpty() || std::size_t(name.size()) > kLongest) {
        return false;
    }
    std::array<char, kLongest> lower{};
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = AsciiLower(name[i]).unicode();
        if (u > 0x7F) {
            return false;
        }
        lower[std::size_t(i)] = char(u);
    }
    // The length is passed explicitly because a seven-letter name fills the buffer and leaves no
    // terminating NUL.
    const std::string_view word(lower.data(), std::size_t(name.size()));
    return std::find(kBreakingTags.cbegin(), kBreakingTags.cend(), word) != kBreakingTags.cend();
}
