#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

// The few pieces of HTML that the index and the programme reader both read from a stored page's
// text: tags, entities, white space and the hour anchors the page editor writes.

// A space as a browser collapses it: ASCII white space, U+0085, U+00A0 and Unicode's spaces.
// Inline: every reader of a page asks it of each character.
inline bool IsMarkupSpace(QChar c) {
    // Below U+1680 and above U+3000 Unicode has no space but the ASCII ones, U+0085 and U+00A0.
    const char16_t u = c.unicode();
    if (u < 0x1680 || u > 0x3000) {
        return u == 0x20 || (u >= 0x09 && u <= 0x0D) || u == 0x85 || u == 0xA0;
    }
    return c.isSpace() || u == 0x3000;
}

struct Tag {
    QStringView name; // as written; "/td" for an end tag
    QStringView attributes;
    qsizetype end = 0; // just past '>'
};
// The tag that starts at text[at] == '<'; nothing when no '>' follows.
std::optional<Tag> ReadTag(QStringView text, qsizetype at);

// A tag after which a reader sees a new line or cell ("br", "td", "/tr", ...).
bool IsBreakingTag(QStringView name);

// ASCII letters of either case as the small ones of wanted; nothing else folds.
bool SameAsciiWord(QStringView text, QLatin1StringView wanted);
// Where wanted stands in text, ASCII case ignored; -1 when not.
qsizetype FindAsciiWord(QStringView text, QLatin1StringView wanted);

// The value of the attribute name (small ASCII letters) in a tag's attributes, quotes taken off;
// nothing when the tag has no such attribute.
std::optional<QStringView> AttributeValue(QStringView attributes, QLatin1StringView name);

// The hour of an anchor <a name='L21'>, or -1.
int AnchorHour(const Tag& tag);

// "&amp;" and the like at text[at] == '&': the character and the length taken.
std::optional<std::pair<QString, qsizetype>> ReadEntity(QStringView text, qsizetype at);
// The same as a code point.
std::optional<std::pair<char32_t, qsizetype>> ReadEntityCode(QStringView text, qsizetype at);
