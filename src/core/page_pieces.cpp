#include "core/page_pieces.h"

#include "core/markup.h"
#include "core/text.h"

#include <array>
#include <optional>
#include <string_view>

namespace {

struct NamedKind {
    std::string_view name;
    PagePiece::Kind kind;
};

// Tags by their small-letter names; any other breaking tag is a Break, the rest part a text only.
constexpr std::array<NamedKind, 11> kKinds = {{{"a", PagePiece::LinkStart},
                                               {"/a", PagePiece::LinkEnd},
                                               {"img", PagePiece::Picture},
                                               {"table", PagePiece::Table},
                                               {"/table", PagePiece::TableEnd},
                                               {"tr", PagePiece::Row},
                                               {"/tr", PagePiece::RowEnd},
                                               {"td", PagePiece::Cell},
                                               {"th", PagePiece::Cell},
                                               {"/td", PagePiece::CellEnd},
                                               {"/th", PagePiece::CellEnd}}};

// The small-letter ASCII name of a tag, or empty when it is longer than any we look at.
std::string_view SmallName(QStringView name, std::array<char, 8>& room) {
    if (name.size() > qsizetype(room.size())) {
        return {};
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = AsciiLower(name[i]).unicode();
        if (u > 0x7F) {
            return {};
        }
        room[std::size_t(i)] = char(u);
    }
    return {room.data(), std::size_t(name.size())};
}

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

class Walker final {
public:
    explicit Walker(QStringView text)
        : m_text(text), m_decoded(new char16_t[std::size_t(text.size()) + 1]) {
        m_pieces.pieces.reserve(std::size_t(text.size() / 16));
    }

    PagePieces Walk() {
        const qsizetype size = m_text.size();
        qsizetype p = 0;
        m_runStart = 0;
        while (p < size) {
            const char16_t c = m_text[p].unicode();
            if (c == u'<') {
                const std::optional<qsizetype> next = AtTag(p);
                if (next) {
                    p = *next;
                    continue;
                }
            } else if (c == u'&') {
                if (const auto entity = ReadEntityCode(m_text, p)) {
                    ToDecoded(p);
                    Put(entity->first);
                    p += entity->second;
                    continue;
                }
            }
            if (m_inDecoded) {
                m_decoded[std::size_t(m_used++)] = c;
            }
            ++p;
        }
        Flush(size);
        m_pieces.decoded = std::move(m_decoded);
        return std::move(m_pieces);
    }

private:
    // Where the walk goes on after the tag or comment at p; nothing when '<' is text.
    std::optional<qsizetype> AtTag(qsizetype p) {
        if (m_text.mid(p, 4) == QLatin1StringView("<!--")) {
            // A comment parts no text: the run goes on after it without its characters.
            ToDecoded(p);
            const qsizetype close = m_text.indexOf(QLatin1StringView("-->"), p + 4);
            return close < 0 ? m_text.size() : close + 3;
        }
        const std::optional<Tag> tag = ReadTag(m_text, p);
        if (!tag || tag->name.isEmpty() || tag->name == QLatin1StringView("/")) {
            return std::nullopt;
        }
        Flush(p);
        std::array<char, 8> room{};
        const std::string_view name = SmallName(tag->name, room);
        if (name == "script" || name == "style") {
            const QString end = QLatin1String("</") + tag->name.toString();
            const qsizetype close = m_text.indexOf(end, tag->end, Qt::CaseInsensitive);
            m_runStart = close < 0 ? m_text.size() : close;
            return m_runStart;
        }
        AddPiece(*tag, name);
        m_runStart = tag->end;
        return tag->end;
    }

    void AddPiece(const Tag& tag, std::string_view name) {
        std::optional<PagePiece::Kind> kind;
        for (const NamedKind& named : kKinds) {
            if (named.name == name) {
                kind = named.kind;
                break;
            }
        }
        if (!kind) {
            if (IsBreakingTag(tag.name)) {
                m_pieces.pieces.push_back({PagePiece::Break, 0, 0, {}});
            }
            return;
        }
        PagePiece piece{*kind, 0, 0, {}};
        switch (*kind) {
        case PagePiece::LinkStart:
            piece.number = AnchorHour(tag);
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
        if (!value->contains(QLatin1Char('&'))) {
            return value->trimmed();
        }
        const qsizetype from = m_used;
        for (qsizetype i = 0; i < value->size(); ++i) {
            if ((*value)[i] == QLatin1Char('&')) {
                if (const auto entity = ReadEntityCode(*value, i)) {
                    Put(entity->first);
                    i += entity->second - 1;
                    continue;
                }
            }
            m_decoded[std::size_t(m_used++)] = (*value)[i].unicode();
        }
        return QStringView(m_decoded.get() + from, m_used - from).trimmed();
    }

    // From here on the run is written out decoded.
    void ToDecoded(qsizetype p) {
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
        if (code > 0xFFFF) {
            m_decoded[std::size_t(m_used++)] = QChar::highSurrogate(code);
            m_decoded[std::size_t(m_used++)] = QChar::lowSurrogate(code);
        } else {
            m_decoded[std::size_t(m_used++)] = char16_t(code);
        }
    }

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
    qsizetype m_used = 0;
    PagePieces m_pieces;
    qsizetype m_runStart = 0;
    bool m_inDecoded = false;
    qsizetype m_decodedStart = 0;
};

} // namespace

PagePieces WalkPage(QStringView text) {
    return Walker(text).Walk();
}
