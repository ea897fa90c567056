/*
 * Turns a page's markup into a flat list of pieces in one pass from front to back. Walk gathers a
 * run of text until a tag ends it; AtTag then closes the run with Flush, looks the tag's name up
 * in a sorted table of number keys and lets AddPiece record what it means. A run stays a view into
 * the page until an entity or comment interrupts it, and from there it is written out into one
 * shared buffer, which decoded attribute values use as well. The pieces therefore point into the
 * page's text or into that buffer, and both must outlive them.
 */
#include "core/page_pieces.h"

#include "core/markup.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// A tag's name as one number: up to eight ASCII characters in small letters, 0 for any other.
constexpr std::uint64_t NameKey(std::string_view name) {
    // Each character takes one byte of the key, so different names of up to eight characters get
    // different keys: "br" becomes 0x6272. The longest name in the table, "/address", just fits.
    std::uint64_t key = 0;
    for (const char c : name) {
        key = key << 8 | std::uint8_t(AsciiLower(c));
    }
    return name.size() <= 8 ? key : 0;
}

// Must give the same number as the overload above for the same name, since the table is built with
// that one and searched with this one.
std::uint64_t NameKey(QStringView name) {
    if (name.size() > 8) {
        return 0;
    }
    std::uint64_t key = 0;
    for (const QChar c : name) {
        const char16_t u = AsciiLower(c).unicode();
        // A character beyond ASCII would spill over its eight bits and could imitate another
        // name's key.
        if (u > 0x7F) {
            return 0;
        }
        key = key << 8 | u;
    }
    return key;
}

// What a tag is, by its name: one of ours, a script or style (whose content shows nothing), or
// another tag after which a reader sees a new line; any other only parts a text.
enum class TagRole : std::uint8_t { Piece, Hidden, Breaks, None };

// The kind counts only for Piece and Breaks; AtTag deals with a Hidden tag before any piece is
// made from it.
struct NamedTag {
    std::uint64_t key;
    TagRole role;
    PagePiece::Kind kind;
};

constexpr NamedTag Ours(std::string_view name, PagePiece::Kind kind) {
    return {NameKey(name), TagRole::Piece, kind};
}
// Start and end tags each have an entry, so "<p>a</p>" gives Break, Text, Break.
constexpr NamedTag Breaking(std::string_view name) {
    return {NameKey(name), TagRole::Breaks, PagePiece::Break};
}

// The tags that break a line are those of IsBreakingTag, end tags too.
constexpr std::array kNamedTags = {Ours("a", PagePiece::LinkStart),
                                   Ours("/a", PagePiece::LinkEnd),
                                   Ours("img", PagePiece::Picture),
                                   Ours("table", PagePiece::Table),
                                   Ours("/table", PagePiece::TableEnd),
                                   Ours("tr", PagePiece::Row),
                                   Ours("/tr", PagePiece::RowEnd),
                                   Ours("td", PagePiece::Cell),
                                   Ours("th", PagePiece::Cell),
                                   Ours("/td", PagePiece::CellEnd),
                                   Ours("/th", PagePiece::CellEnd),
                                   NamedTag{NameKey("script"), TagRole::Hidden, PagePiece::Text},
                                   NamedTag{NameKey("style"), TagRole::Hidden, PagePiece::Text},
                                   Breaking("br"),
                                   Breaking("/br"),
                                   Breaking("p"),
                                   Breaking("/p"),
                                   Breaking("div"),
                                   Breaking("/div"),
                                   Breaking("tbody"),
                                   Breaking("/tbody"),
                                   Breaking("thead"),
                                   Breaking("/thead"),
                                   Breaking("li"),
                                   Breaking("/li"),
                                   Breaking("ul"),
                                   Breaking("/ul"),
                                   Breaking("ol"),
                                   Breaking("/ol"),
                                   Breaking("hr"),
                                   Breaking("/hr"),
                                   Breaking("h1"),
                                   Breaking("/h1"),
                                   Breaking("h2"),
                                   Breaking("/h2"),
                                   Breaking("h3"),
                                   Breaking("/h3"),
                                   Breaking("h4"),
                                   Breaking("/h4"),
                                   Breaking("h5"),
                                   Breaking("/h5"),
                                   Breaking("h6"),
                                   Breaking("/h6"),
                                   Breaking("title"),
                                   Breaking("/title"),
                                   Breaking("center"),
                                   Breaking("/center"),
                                   Breaking("address"),
                                   Breaking("/address")};

const NamedTag* FindTag(std::uint64_t key) {
    // Sorted once, at the first call, so the table above can stay grouped by meaning while the
    // search below is binary.
    static const std::array<NamedTag, kNamedTags.size()> kSorted = [] {
        std::array<NamedTag, kNamedTags.size()> sorted = kNamedTags;
        std::sort(sorted.begin(), sorted.end(),
                  [](const NamedTag& a, const NamedTag& b) { return a.key < b.key; });
        return sorted;
    }();
    const auto found = std::lower_bound(
        kSorted.begin(), kSorted.end(), key,
        [](const NamedTag& tag, std::uint64_t wanted) { return tag.key < wanted; });
    // Key 0 stands for every name that does not fit a key, so it must never count as found.
    return found != kSorted.end() && found->key == key && key != 0 ? &*found : nullptr;
}

// The number is passed on as written, 0 or a negative one included; a missing attribute or one
// that is no whole number, such as "2x", counts as 1.
int SpanOf(const Tag& tag, const char* attribute) {
    const std::optional<QStringView> value =
        AttributeValue(tag.attributes, QLatin1StringView(attribute));
    if (!value) {
        return 1;
    }
    bool ok = false;
    const int span = value->trimmed().toInt(&ok);
    return ok ? span : 1;
}

// Good for one walk: Walk moves the pieces and the buffer out.
class Walker final {
public:
    explicit Walker(QStringView text)
        : m_text(text), m_decoded(new char16_t[std::size_t(text.size()) + 1]) {
        // A first guess of one piece for 16 characters; the vector still grows when a page has
        // more.
        m_pieces.pieces.reserve(std::size_t(text.size() / 16));
    }

    PagePieces Walk() {
        const qsizetype size = m_text.size();
        const char16_t* text = m_text.utf16();
        qsizetype p = 0;
        m_runStart = 0;
        while (p < size) {
            // The run's plain characters, up to the next that may start a tag or an entity.
            qsizetype plain = p;
            // Stops only at '<' and '&', the two characters that can change how the text goes on.
            while (plain < size && text[plain] != u'<' && text[plain] != u'&') {
                ++plain;
            }
            // A run not yet decoded needs no copy here: Flush takes it from the page as one view.
            if (m_inDecoded) {
                std::copy(text + p, text + plain, m_decoded.get() + m_used);
                m_used += plain - p;
            }
            p = plain;
            if (p == size) {
                break;
            }
            if (text[p] == u'<') {
                if (const std::optional<qsizetype> next = AtTag(p)) {
                    p = *next;
                    continue;
                }
            } else if (const auto entity = ReadEntityCode(m_text, p)) {
                // The text before the entity has to be copied first. For "a&amp;b" this writes
                // "a", Put adds "&", and the loop's next round copies "b", so Flush yields "a&b".
                ToDecoded(p);
                Put(entity->first);
                p += entity->second;
                continue;
            }
            // A '<' or '&' that starts nothing stands for itself; in a run still viewed in the
            // page it is already included.
            if (m_inDecoded) {
                m_decoded[std::size_t(m_used++)] = text[p];
            }
            ++p;
        }
        // Text after the last tag has no tag to close it.
        Flush(size);
        // Moving the pointer leaves the characters where they are, so the views in the pieces stay
        // valid.
        m_pieces.decoded = std::move(m_decoded);
        return std::move(m_pieces);
    }

private:
    // Where the walk goes on after the tag or comment at p; nothing when '<' is text.
    std::optional<qsizetype> AtTag(qsizetype p) {
        if (p + 3 < m_text.size() && m_text[p + 1] == u'!' && m_text[p + 2] == u'-' &&
            m_text[p + 3] == u'-') {
            // A comment parts no text: the run goes on after it without its characters.
            ToDecoded(p);
            // The search starts behind the opening dashes, so these cannot serve as the closing
            // ones. "ab<!--x-->cd" becomes the single text "abcd"; a comment that is never closed
            // takes the rest of the page.
            const qsizetype close = m_text.indexOf(QLatin1StringView("-->"), p + 4);
            return close < 0 ? m_text.size() : close + 3;
        }
        const std::optional<Tag> tag = ReadTag(m_text, p);
        if (!tag || tag->name.isEmpty() || tag->name == QLatin1StringView("/")) {
            return std::nullopt;
        }
        // The run must be closed before AddPiece: its text comes before the tag in the list, and a
        // decoded attribute would otherwise be written into the middle of it. Unknown tags part
        // the text here too, though they add no piece.
        Flush(p);
        const NamedTag* named = FindTag(NameKey(tag->name));
        if (named != nullptr && named->role == TagRole::Hidden) {
            const QString end = QLatin1String("</") + tag->name.toString();
            // The walk resumes at the end tag itself, which is then read like any other and,
            // having no table entry, adds nothing. Without an end tag the rest of the page is
            // hidden.
            const qsizetype close = m_text.indexOf(end, tag->end, Qt::CaseInsensitive);
            m_runStart = close < 0 ? m_text.size() : close;
            return m_runStart;
        }
        AddPiece(*tag, named);
        m_runStart = tag->end;
        return tag->end;
    }

    void AddPiece(const Tag& tag, const NamedTag* named) {
        if (named == nullptr) {
            return;
        }
        PagePiece piece{named->kind, 0, 0, {}};
        switch (named->kind) {
        case PagePiece::LinkStart:
            piece.number = AnchorHour(tag);
            // An <a> that names an hour becomes an Anchor and its address is not read. Its "</a>"
            // still gives a LinkEnd, as does that of a bare <a>, so a LinkEnd need not have a
            // LinkStart before it.
            if (piece.number >= 0) {
                piece.kind = PagePiece::Anchor;
            } else if (tag.attributes.isEmpty()) {
                return; // <a> alone is no link
            } else {
                piece.text = Attribute(tag, "href");
            }
            break;
        case PagePiece::Picture:
            piece.text = Attribute(tag, "src");
            break;
        case PagePiece::Cell:
            piece.number = SpanOf(tag, "rowspan");
            piece.span = SpanOf(tag, "colspan");
            break;
        default:
            break;
        }
        m_pieces.pieces.push_back(piece);
    }

    // An attribute's value with its entities decoded, trimmed; empty when it is not there.
    QStringView Attribute(const Tag& tag, const char* name) {
        const std::optional<QStringView> value =
            AttributeValue(tag.attributes, QLatin1StringView(name));
        if (!value) {
            return {};
        }
        // Without an entity the value can stay a view into the page and takes no room in the
        // buffer.
        if (!value->contains(QLatin1Char('&'))) {
            return value->trimmed();
        }
        const qsizetype from = m_used;
        for (qsizetype i = 0; i < value->size(); ++i) {
            if ((*value)[i] == QLatin1Char('&')) {
                if (const auto entity = ReadEntityCode(*value, i)) {
                    Put(entity->first);
                    // One less than the entity's length, because the loop adds one itself.
                    i += entity->second - 1;
                    continue;
                }
            }
            m_decoded[std::size_t(m_used++)] = (*value)[i].unicode();
        }
        // Trimmed after decoding, so a space written as an entity at either end goes too.
        return QStringView(m_decoded.get() + from, m_used - from).trimmed();
    }

    // From here on the run is written out decoded.
    void ToDecoded(qsizetype p) {
        // Only the first entity or comment of a run copies what came before; later ones find the
        // run already in the buffer.
        if (m_inDecoded) {
            return;
        }
        m_inDecoded = true;
        m_decodedStart = m_used;
        for (qsizetype i = m_runStart; i < p; ++i) {
            m_decoded[std::size_t(m_used++)] = m_text[i].unicode();
        }
    }

    void Put(char32_t code) {
        // A code beyond 16 bits takes two units: U+1F600 is stored as D83D DE00.
        if (code > 0xFFFF) {
            m_decoded[std::size_t(m_used++)] = QChar::highSurrogate(code);
            m_decoded[std::size_t(m_used++)] = QChar::lowSurrogate(code);
        } else {
            m_decoded[std::size_t(m_used++)] = char16_t(code);
        }
    }

    // p matters only for a run still in the page; a decoded one ends at m_used. An empty run adds
    // nothing, so "<td></td>" gives a Cell and a CellEnd with no Text between. The caller sets
    // m_runStart for the next run.
    void Flush(qsizetype p) {
        const QStringView run =
            m_inDecoded ? QStringView(m_decoded.get() + m_decodedStart, m_used - m_decodedStart)
                        : m_text.mid(m_runStart, p - m_runStart);
        if (!run.isEmpty()) {
            m_pieces.pieces.push_back({PagePiece::Text, 0, 0, run});
        }
        m_inDecoded = false;
    }

    QStringView m_text;
    // Decoded texts take no more room than their source, so this never grows.
    std::unique_ptr<char16_t[]> m_decoded;
    // How much of m_decoded is written, by runs and attribute values in turn. It never goes back,
    // so earlier views are not overwritten.
    qsizetype m_used = 0;
    PagePieces m_pieces;
    qsizetype m_runStart = 0;
    bool m_inDecoded = false;
    // Means something only while m_inDecoded is set.
    qsizetype m_decodedStart = 0;
};

} // namespace

PagePieces WalkPage(QStringView text) {
    return Walker(text).Walk();
}
