#include "index/listing_text.h"

#include "core/markup.h"
#include "core/page_charset.h"
#include "core/page_pieces.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace {

// Characters NFKC leaves as they are and that nothing before them can combine with: ASCII, the
// kana, the common kanji and the Japanese punctuation. Full-width ASCII only turns into its ASCII
// self. A text is normalized piece by piece between them.
bool IsStableStarter(char16_t u) {
    if (u < 0xA0) {
        return true;
    }
    return (u >= 0x3001 && u <= 0x3029) || (u >= 0x3041 && u <= 0x3096) ||
           (u >= 0x30A1 && u <= 0x30FE) || (u >= 0x4E00 && u <= 0x9FFF) ||
           (u >= 0xFF01 && u <= 0xFF5E);
}

char16_t StableStarterForm(char16_t u) {
    // Full-width forms lie 0xFEE0 above ASCII: U+FF21 becomes U+0041, 'A'.
    return u >= 0xFF01 && u <= 0xFF5E ? char16_t(u - 0xFEE0) : u;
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

bool AppendNormalizedKcUtf8(QByteArray& out, QStringView text) {
    const qsizetype size = text.size();
    const auto room = [&out, size](qsizetype from) {
        const qsizetype at = out.size();
        out.resize(at + (size - from) * 3);
        return reinterpret_cast<unsigned char*>(out.data() + at);
    };
    const auto used = [&out](unsigned char* p) {
        out.truncate(reinterpret_cast<char*>(p) - out.constData());
    };
    unsigned char* p = room(0);
    qsizetype i = 0;
    bool stable = size > 0 && IsStableStarter(text[0].unicode());
    bool asIs = true;
    // As NormalizeKc: stable characters (none a surrogate: one to three bytes) written at once,
    // a piece up to the next stable one normalized on its own.
    while (i < size) {
        const bool nextStable = i + 1 == size || IsStableStarter(text[i + 1].unicode());
        if (stable && nextStable) {
            const char16_t form = StableStarterForm(text[i].unicode());
            asIs = asIs && form == text[i].unicode();
            if (form < 0x80) {
                *p++ = static_cast<unsigned char>(form);
            } else if (form < 0x800) {
                *p++ = static_cast<unsigned char>(0xC0 | (form >> 6));
                *p++ = static_cast<unsigned char>(0x80 | (form & 0x3F));
            } else {
                *p++ = static_cast<unsigned char>(0xE0 | (form >> 12));
                *p++ = static_cast<unsigned char>(0x80 | ((form >> 6) & 0x3F));
                *p++ = static_cast<unsigned char>(0x80 | (form & 0x3F));
            }
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < size && !IsStableStarter(text[end].unicode())) {
            ++end;
        }
        used(p);
        const QStringView piece = text.mid(i, end - i);
        const QString normalized = piece.toString().normalized(QString::NormalizationForm_KC);
        asIs = asIs && normalized == piece;
        AppendUtf8(out, normalized);
        i = end;
        stable = true; // the piece ends before a stable character, or at the end
        p = room(i);
    }
    used(p);
    return asIs;
}

namespace {

// Appends, keeping runs of white space to one space.
class TextBuilder {
public:
    void Append(QChar c) {
        if (IsMarkupSpace(c)) {
            m_pendingSpace = !m_text.empty();
            return;
        }
        if (m_pendingSpace) {
            m_text.push_back(u' ');
            m_pendingSpace = false;
        }
        m_text.push_back(c.unicode());
    }
    void Append(QStringView text) {
        for (const QChar c : text) {
            Append(c);
        }
    }
    void Break() { m_pendingSpace = !m_text.empty(); }
    // The same as Take in UTF-8.
    QByteArray TakeUtf8() {
        m_pendingSpace = false;
        QByteArray taken;
        AppendNormalizedKcUtf8(taken, QStringView(m_text.data(), qsizetype(m_text.size())));
        m_text.clear();
        // One run of spaces, one space (a space is one byte in UTF-8).
        if (taken.contains("  ")) {
            char* out = taken.data();
            qsizetype length = 0;
            for (qsizetype i = 0; i < taken.size(); ++i) {
                if (taken[i] != ' ' || length == 0 || out[length - 1] != ' ') {
                    out[length++] = taken[i];
                }
            }
            taken.truncate(length);
        }
        return taken;
    }
    QString Take() {
        m_pendingSpace = false;
        QString taken = NormalizeKc(QStringView(m_text.data(), qsizetype(m_text.size())));
        m_text.clear(); // keeps its room for the next block
        // NFKC makes spaces of its own (a full-width space beside a plain one): one run, one
        // space, as before it, so a phrase typed with one space still matches.
        while (taken.contains(QStringView(u"  "))) {
            taken.replace(QStringLiteral("  "), QStringLiteral(" "));
        }
        return taken;
    }

private:
    std::u16string m_text;
    bool m_pendingSpace = false;
};

} // namespace

QList<HourBlock> ListingHourBlocks(const QByteArray& bytes) {
    return ListingHourBlocksOfText(DecodeStoredPage(bytes));
}

QList<HourBlock> ListingHourBlocksOfText(QStringView text) {
    return ListingHourBlocksOfPieces(WalkPage(text));
}

namespace {

// The hours' texts of a page's pieces, each as take gives it from the builder.
template <typename Block, typename Take>
QList<Block> HourBlocksOf(const PagePieces& page, const Take& take) {
    QList<Block> blocks;
    TextBuilder block;
    int hour = -1; // before the first anchor: the page's head, no hour
    const auto finish = [&] {
        auto taken = take(block);
        if (hour >= 0) {
            blocks.append({hour, std::move(taken)});
        }
    };
    for (const PagePiece& piece : page.pieces) {
        if (piece.kind == PagePiece::Text) {
            block.Append(piece.text);
        } else if (piece.kind == PagePiece::Anchor) {
            finish();
            hour = piece.number;
        } else if (piece.Breaks()) {
            block.Break();
        }
    }
    finish();
    return blocks;
}

} // namespace

QList<HourBlock> ListingHourBlocksOfPieces(const PagePieces& page) {
    return HourBlocksOf<HourBlock>(page, [](TextBuilder& block) { return block.Take(); });
}

QList<Utf8HourBlock> ListingHourBlocksUtf8(const PagePieces& page) {
    return HourBlocksOf<Utf8HourBlock>(page, [](TextBuilder& block) { return block.TakeUtf8(); });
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

QString MarkWord(QStringView mark) {
    return QChar(kMarkSeparator) + mark.toString() + QChar(kMarkSeparator);
}

QString ProgrammeSearchText(const QString& title, const QString& text, const QStringList& marks) {
    QString search = title + QChar(kMarkSeparator) + text;
    for (const QString& mark : marks) {
        search += MarkWord(mark);
    }
    return NormalizeKc(search);
}

SearchQuery ParseQuery(const QString& text) {
    SearchQuery query;
    const QString folded = FoldForSearch(text);
    QString word;
    bool quoted = false; // within double quotes spaces are part of the word
    // Where in the word the first quote opened (-1: none): a "-" before it leaves the word out,
    // and "mark:" in a quoted word is text.
    qsizetype quotedFrom = -1;
    const auto take = [&] {
        const bool excluded = word.startsWith(QLatin1Char('-')) && quotedFrom != 0;
        if (excluded) {
            word.remove(0, 1);
        }
        // What a dropped quote or control stood between is folded together (a letter and its
        // accent), as the word reads once written back; a space at either end of a phrase is no
        // part of any text's words.
        word = FoldForSearch(word).trimmed();
        if (quotedFrom < 0 && word.startsWith(QLatin1String(kMarkPrefix)) &&
            word.size() > qsizetype(sizeof kMarkPrefix - 1)) {
            word = MarkWord(QStringView(word).mid(sizeof kMarkPrefix - 1));
        }
        QStringList& list = excluded ? query.excluded : query.words;
        if (!word.isEmpty() && !list.contains(word)) {
            list.append(word);
        }
        word.clear();
        quotedFrom = -1;
    };
    for (const QChar c : folded) {
        if (c == QLatin1Char('"') || c == QChar(u'\u201C') || c == QChar(u'\u201D')) {
            quoted = !quoted;
            if (quotedFrom < 0) {
                quotedFrom = word.size();
            }
        } else if (c.unicode() < 0x20 || c == QChar(kMarkSeparator)) {
            // Control characters are in no text; the separators are the index's own.
        } else if (IsMarkupSpace(c) && !quoted) {
            take();
        } else {
            word.append(IsMarkupSpace(c) ? QLatin1Char(' ') : c);
        }
    }
    take();
    return query;
}

QString QueryText(const SearchQuery& query) {
    const auto shown = [](const QString& word) -> QString {
        if (word.size() > 2 && word.startsWith(QChar(kMarkSeparator))) {
            return QLatin1String(kMarkPrefix) + word.mid(1, word.size() - 2);
        }
        // Quoted where it would read otherwise bare: a phrase, a text that starts with "-" (an
        // exclusion) or with "mark:" (a mark).
        const bool readsAsMark = word.startsWith(QLatin1String(kMarkPrefix)) &&
                                 word.size() > qsizetype(sizeof kMarkPrefix - 1);
        if (word.contains(QLatin1Char(' ')) || word.startsWith(QLatin1Char('-')) || readsAsMark) {
            return QLatin1Char('"') + word + QLatin1Char('"');
        }
        return word;
    };
    QStringList parts;
    for (const QString& word : query.words) {
        parts.append(shown(word));
    }
    for (const QString& excluded : query.excluded) {
        parts.append(QLatin1Char('-') + shown(excluded));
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
