/*
 * Turns the bytes of a listing page into plain, normalized text for each hour, and a typed query
 * into words that can be matched against it. ListingHourBlocks decodes the page, walks it once
 * from left to right, drops the markup and starts a new block at an hour anchor, while TextBuilder
 * gathers the characters and squeezes white space. ParseQuery puts the query through the same
 * NormalizeKc and then folds ASCII letters, so a word typed in full width meets its plain form.
 * FindFolded looks for such a word in text that is normalized but may still hold capitals.
 */
#include "index/listing_text.h"

#include "core/text.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace {

// ICU's name for the code page the service's pages call Shift_JIS.
constexpr const char* kCp932 = "windows-31j";
// Bytes from the page's start in which a charset is looked for; a declaration further on counts as
// none.
constexpr qsizetype kCharsetLookAhead = 2048;

// Tags after which a reader sees a new line or cell: they leave a space.
constexpr std::array<std::string_view, 22> kBreakingTags = {
    "br", "p",  "div", "td", "th", "tr", "table", "tbody", "thead", "li",     "ul",
    "ol", "hr", "h1",  "h2", "h3", "h4", "h5",    "h6",    "title", "center", "address"};

bool IsSpace(QChar c) {
    // Below U+1680 and above U+3000 Unicode has no space but the ASCII ones, U+0085 and U+00A0.
    const char16_t u = c.unicode();
    if (u < 0x1680 || u > 0x3000) {
        return u == 0x20 || (u >= 0x09 && u <= 0x0D) || u == 0x85 || u == 0xA0;
    }
    return c.isSpace() || u == 0x3000;
}

// Characters NFKC leaves as they are and that nothing before them can combine with: ASCII, the
// kana, the common kanji and the Japanese punctuation. Full-width ASCII only turns into its ASCII
// self. A text is normalized piece by piece between them.
bool IsStableStarter(char16_t u) {
    // The gaps between the ranges matter: U+3000, which NFKC turns into a plain space, and the
    // combining voicing marks U+3099 and U+309A must stay outside, or the quick path would copy
    // them unchanged.
    return u < 0xA0 || (u >= 0x3001 && u <= 0x3029) || (u >= 0x3041 && u <= 0x3096) ||
           (u >= 0x30A1 && u <= 0x30FE) || (u >= 0x4E00 && u <= 0x9FFF) ||
           (u >= 0xFF01 && u <= 0xFF5E);
}

char16_t StableStarterForm(char16_t u) {
    // Full-width forms lie 0xFEE0 above ASCII: U+FF21 becomes U+0041, 'A'.
    return u >= 0xFF01 && u <= 0xFF5E ? char16_t(u - 0xFEE0) : u;
}

// Both views point into the decoded page, so a Tag must not outlive that string.
struct Tag {
    QStringView name; // as written; "/td" for an end tag
    QStringView attributes;
    qsizetype end = 0; // just past '>'
};

// ASCII letters of either case as the small ones of wanted; nothing else folds.
bool SameAsciiWord(QStringView text, QLatin1StringView wanted) {
    if (text.size() != wanted.size()) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (AsciiLower(text[i]) != QLatin1Char(wanted[i])) {
            return false;
        }
    }
    return true;
}

bool NameIs(QStringView name, QLatin1StringView wanted) {
    return SameAsciiWord(name, wanted);
}

qsizetype FindAsciiWord(QStringView text, QLatin1StringView wanted) {
    // wanted must not be empty, since its first letter is read before any length is compared.
    const QChar first = QLatin1Char(wanted.front());
    for (qsizetype i = 0; i + wanted.size() <= text.size(); ++i) {
        if (AsciiLower(text[i]) == first && SameAsciiWord(text.mid(i, wanted.size()), wanted)) {
            return i;
        }
    }
    return -1;
}

// The tag that starts at text[at] == '<'; nothing when no '>' follows.
std::optional<Tag> ReadTag(QStringView text, qsizetype at) {
    qsizetype p = at + 1;
    Tag tag;
    if (p < text.size() && text[p] == QLatin1Char('/')) {
        ++p;
    }
    while (p < text.size() && (IsAsciiLetter(text[p]) || text[p].isDigit())) {
        ++p;
    }
    tag.name = text.mid(at + 1, p - at - 1);
    QChar quote;
    const qsizetype attributesStart = p;
    // A '>' inside quotes does not end the tag, so alt="a>b" is passed over whole. A quote left
    // open runs to the end of the text and yields no tag.
    for (; p < text.size(); ++p) {
        const QChar c = text[p];
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            tag.attributes = text.mid(attributesStart, p - attributesStart);
            tag.end = p + 1;
            return tag;
        }
    }
    return std::nullopt;
}

bool IsBreakingTag(QStringView name) {
    if (name.startsWith(QLatin1Char('/'))) {
        name = name.mid(1);
    }
    // Small letters in a word of at most the longest such name, then a look among those names.
    constexpr std::size_t kLongest = 7;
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
    const std::string_view word(lower.data(), std::size_t(name.size()));
    return std::find(kBreakingTags.cbegin(), kBreakingTags.cend(), word) != kBreakingTags.cend();
}

// The hour of an anchor <a name='L21'>, or -1.
int AnchorHour(const Tag& tag) {
    if (!NameIs(tag.name, QLatin1StringView("a"))) {
        return -1;
    }
    // For name='L21' the scan steps over "name", the '=', the optional quote and the L, then reads
    // at most two digits: 2, then 2 * 10 + 1 = 21. L7 gives 7 and L24 gives -1. Spaces around the
    // '=' are allowed.
    const QStringView attributes = tag.attributes;
    const qsizetype name = FindAsciiWord(attributes, QLatin1StringView("name"));
    if (name < 0) {
        return -1;
    }
    qsizetype p = name + 4;
    const auto skipSpaces = [&] {
        while (p < attributes.size() && IsSpace(attributes[p])) {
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
    while (p < attributes.size() && attributes[p] >= QLatin1Char('0') &&
           attributes[p] <= QLatin1Char('9') && digits < 2) {
        hour = hour * 10 + (attributes[p].unicode() - '0');
        ++p;
        ++digits;
    }
    return digits > 0 && hour < 24 ? hour : -1;
}

// "&amp;" and the like at text[at] == '&': the character and the length taken.
std::optional<std::pair<QString, qsizetype>> ReadEntity(const QString& text, qsizetype at) {
    const qsizetype semicolon = text.indexOf(QLatin1Char(';'), at + 1);
    // At most nine characters may stand between '&' and ';'. Without this bound a bare '&' in
    // running text would pair with some distant semicolon.
    if (semicolon < 0 || semicolon - at > 10) {
        return std::nullopt;
    }
    const QString name = text.mid(at + 1, semicolon - at - 1);
    const qsizetype length = semicolon - at + 1;
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint code =
            name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'))
                ? name.mid(2).toUInt(&ok, 16)
                : name.mid(1).toUInt(&ok, 10);
        // Zero, the surrogate range and values past U+10FFFF are no characters; the caller then
        // keeps the '&' as plain text.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return std::nullopt;
        }
        const char32_t character = code;
        // A string and not a single QChar, because a code past U+FFFF takes two UTF-16 units.
        // "&#65;" gives "A" with length 5.
        return std::pair{QString::fromUcs4(&character, 1), length};
    }
    static const std::array<std::pair<const char*, char16_t>, 6> kNamed = {{{"amp", u'&'},
                                                                            {"lt", u'<'},
                                                                            {"gt", u'>'},
                                                                            {"quot", u'"'},
                                                                            {"apos", u'\''},
                                                                            {"nbsp", u' '}}};
    for (const auto& [named, character] : kNamed) {
        if (name.compare(QLatin1String(named), Qt::CaseInsensitive) == 0) {
            return std::pair{QString(QChar(character)), length};
        }
    }
    return std::nullopt;
}

} // namespace

QString NormalizeKc(QStringView text) {
    // The quick path writes one character for one; a normalized piece makes its own room.
    QString normalized(text.size(), Qt::Uninitialized);
    QChar* out = normalized.data();
    qsizetype length = 0;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const char16_t u = text[i].unicode();
        // The next character counts too: か (U+304B) is stable by itself, but followed by U+3099
        // the two must become が, so the pair has to leave the quick path.
        const bool nextStable = i + 1 == size || IsStableStarter(text[i + 1].unicode());
        if (IsStableStarter(u) && nextStable) {
            out[length++] = QChar(StableStarterForm(u));
            ++i;
            continue;
        }
        // From here to the next stable character (a starter that may take the marks after it
        // with it): the whole normalization on that piece alone.
        qsizetype end = i + 1;
        while (end < size && !IsStableStarter(text[end].unicode())) {
            ++end;
        }
        // Cuts off the unused room before appending, then makes room again for the characters
        // still to come, one each. A piece can shrink or grow: half-width ｶﾞ turns from two
        // characters into one. The resize may move the buffer, hence the new out pointer.
        normalized.truncate(length);
        normalized += text.mid(i, end - i).toString().normalized(QString::NormalizationForm_KC);
        length = normalized.size();
        normalized.resize(length + (size - end));
        out = normalized.data();
        i = end;
    }
    normalized.truncate(length);
    return normalized;
}

namespace {

// Appends, keeping runs of white space to one space.
class TextBuilder {
public:
    void Append(QChar c) {
        if (IsSpace(c)) {
            // White space is only remembered here and written before the next visible character,
            // so a block neither starts nor ends with a space.
            m_pendingSpace = !m_text.empty();
            return;
        }
        if (m_pendingSpace) {
            m_text.push_back(u' ');
            m_pendingSpace = false;
        }
        m_text.push_back(c.unicode());
    }
    void Append(const QString& text) {
        for (const QChar c : text) {
            Append(c);
        }
    }
    void Break() { m_pendingSpace = !m_text.empty(); }
    QString Take() {
        m_pendingSpace = false;
        // The block is normalized as a whole, not character by character, so a base letter and its
        // mark still join when an inline tag stood between them.
        QString taken = NormalizeKc(QStringView(m_text.data(), qsizetype(m_text.size())));
        m_text.clear(); // keeps its room for the next block
        return taken;
    }

private:
    std::u16string m_text;
    bool m_pendingSpace = false;
};

QString Decode(const QByteArray& bytes) {
    const QByteArray charset = ListingCharset(bytes);
    QStringDecoder decoder(charset.constData());
    // Reached when Qt has no converter for the charset the page names.
    if (!decoder.isValid()) {
        decoder = QStringDecoder(kCp932);
    }
    return decoder.decode(bytes);
}

} // namespace

QByteArray ListingCharset(const QByteArray& bytes) {
    // Lower-casing the head makes the search and the comparisons below blind to case. From
    // charset="EUC-JP" the quote is skipped, "euc-jp" is read up to the closing quote, and
    // "EUC-JP" is returned.
    const QByteArray head = bytes.left(kCharsetLookAhead).toLower();
    const qsizetype at = head.indexOf("charset=");
    if (at < 0) {
        return kCp932;
    }
    qsizetype p = at + 8;
    while (p < head.size() && (head[p] == '"' || head[p] == '\'' || head[p] == ' ')) {
        ++p;
    }
    qsizetype end = p;
    // The cast is needed: isalnum is undefined for negative values, which bytes past 0x7F can be
    // where char is signed.
    while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) != 0 ||
                                 head[end] == '-' || head[end] == '_')) {
        ++end;
    }
    const QByteArray name = head.mid(p, end - p);
    if (name == "utf-8" || name == "utf8") {
        return "UTF-8";
    }
    if (name == "euc-jp" || name == "x-euc-jp") {
        return "EUC-JP";
    }
    // Shift_JIS, its aliases and anything unknown: the service's own code page.
    return kCp932;
}

// Blocks come in page order, not sorted by hour. Two anchors with the same hour give two blocks,
// and an anchor with no text after it gives a block with empty text.
QList<HourBlock> ListingHourBlocks(const QByteArray& bytes) {
    const QString text = Decode(bytes);
    QList<HourBlock> blocks;
    TextBuilder block;
    int hour = -1; // before the first anchor: the page's head, no hour
    const auto finish = [&] {
        QString taken = block.Take();
        if (hour >= 0) {
            blocks.append({hour, std::move(taken)});
        }
    };
    qsizetype p = 0;
    while (p < text.size()) {
        const QChar c = text[p];
        if (c == QLatin1Char('<')) {
            if (QStringView(text).mid(p, 4) == QLatin1StringView("<!--")) {
                const qsizetype close = text.indexOf(QLatin1String("-->"), p + 4);
                // A comment that is never closed swallows the rest of the page.
                p = close < 0 ? text.size() : close + 3;
                continue;
            }
            const std::optional<Tag> tag = ReadTag(text, p);
            // A '<' that opens no named tag, as in "3 < 5", falls through and is kept as text.
            if (tag && !tag->name.isEmpty() && tag->name != QLatin1String("/")) {
                const int anchor = AnchorHour(*tag);
                if (anchor >= 0) {
                    // Closes the block of the hour before; hour must change after this call, as
                    // finish files the text under the old value. Text ahead of the first anchor is
                    // dropped there.
                    finish();
                    hour = anchor;
                } else if (NameIs(tag->name, QLatin1StringView("script")) ||
                           NameIs(tag->name, QLatin1StringView("style"))) {
                    const QString end = QLatin1String("</") + tag->name.toString();
                    const qsizetype close = text.indexOf(end, tag->end, Qt::CaseInsensitive);
                    // Stops at the end tag and not past it, so the next turn reads that tag in the
                    // ordinary way. Without an end tag the rest of the page is dropped.
                    p = close < 0 ? text.size() : close;
                    continue;
                } else if (IsBreakingTag(tag->name)) {
                    block.Break();
                }
                // Other tags vanish without a space, so 東<b>京</b> stays one word, 東京.
                p = tag->end;
                continue;
            }
        } else if (c == QLatin1Char('&')) {
            if (const auto entity = ReadEntity(text, p)) {
                block.Append(entity->first);
                p += entity->second;
                continue;
            }
        }
        block.Append(c);
        ++p;
    }
    // No anchor follows the last hour, so its block is closed here.
    finish();
    return blocks;
}

QString FoldForSearch(QStringView text) {
    // Normalizing has to come first: full-width Ａ is not an ASCII letter and becomes one only
    // here, after which the loop can turn it into a small a.
    QString folded = NormalizeKc(text);
    for (QChar& c : folded) {
        c = AsciiLower(c);
    }
    return folded;
}

SearchQuery ParseQuery(const QString& text) {
    SearchQuery query;
    // Folding before the split lets a full-width space or a full-width minus work like the ASCII
    // one. "News －Sport news" gives the word "news" once and the excluded word "sport".
    const QString folded = FoldForSearch(text);
    QString word;
    const auto take = [&] {
        // A lone '-' is dropped, since an empty excluded word would be found in every block.
        if (word.startsWith(QLatin1Char('-'))) {
            if (word.size() > 1 && !query.excluded.contains(word.mid(1))) {
                query.excluded.append(word.mid(1));
            }
        } else if (!word.isEmpty() && !query.words.contains(word)) {
            query.words.append(word);
        }
        word.clear();
    };
    for (const QChar c : folded) {
        if (IsSpace(c)) {
            take();
        } else {
            word.append(c);
        }
    }
    // The last word has no space after it, so it is taken here.
    take();
    return query;
}

// Writes the wanted words first and gives the excluded ones their '-' back: the query "-sport news
// news" comes out as "news -sport".
QString QueryText(const SearchQuery& query) {
    QStringList parts = query.words;
    for (const QString& excluded : query.excluded) {
        parts.append(QLatin1Char('-') + excluded);
    }
    return parts.join(QLatin1Char(' '));
}

// Folds text as it compares, one character for one, so the result is a position in text as given.
// The word must already be folded, since a capital in it matches nothing, and from must not be
// negative.
qsizetype FindFolded(QStringView text, QStringView foldedWord, qsizetype from) {
    // Negative when the word is longer than the text; the loop then never runs and the answer is
    // -1.
    const qsizetype last = text.size() - foldedWord.size();
    for (qsizetype i = from; i <= last; ++i) {
        qsizetype k = 0;
        while (k < foldedWord.size() && AsciiLower(text[i + k]) == foldedWord[k]) {
            ++k;
        }
        if (k == foldedWord.size()) {
            return i;
        }
    }
    return -1;
}
