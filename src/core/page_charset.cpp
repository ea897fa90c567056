#include "core/page_charset.h"

#include "core/posix/cp932.h"
#include "core/posix/utf8.h"

#include <QStringDecoder>
#include <QStringList>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// A page names its character set in its head, if at all, within its first bytes.
constexpr qsizetype kDeclarationLookBytes = 4096;

struct Label {
    std::string_view name;
    PageCharset charset;
};

// The labels a page may use, as browsers read them (CP932 is what they all mean by Shift_JIS).
constexpr std::array<Label, 13> kLabels = {{{"utf-8", PageCharset::Utf8},
                                            {"utf8", PageCharset::Utf8},
                                            {"euc-jp", PageCharset::EucJp},
                                            {"x-euc-jp", PageCharset::EucJp},
                                            {"shift_jis", PageCharset::Cp932},
                                            {"shift-jis", PageCharset::Cp932},
                                            {"sjis", PageCharset::Cp932},
                                            {"x-sjis", PageCharset::Cp932},
                                            {"windows-31j", PageCharset::Cp932},
                                            {"ms932", PageCharset::Cp932},
                                            {"cp932", PageCharset::Cp932},
                                            {"ms_kanji", PageCharset::Cp932},
                                            {"csshiftjis", PageCharset::Cp932}}};

bool IsNameByte(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
           byte == '_';
}

bool IsBlankOrQuote(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || byte == '"' ||
           byte == '\'';
}

// "charset=x", "charset = 'x'", as a meta element or inside a content attribute.
std::optional<PageCharset> Declared(const QByteArray& page) {
    const QByteArray head = page.left(kDeclarationLookBytes).toLower();
    for (qsizetype at = head.indexOf("charset"); at >= 0; at = head.indexOf("charset", at + 1)) {
        qsizetype p = at + 7;
        while (p < head.size() && IsBlankOrQuote(head[p])) {
            ++p;
        }
        if (p >= head.size() || head[p] != '=') {
            continue;
        }
        ++p;
        while (p < head.size() && IsBlankOrQuote(head[p])) {
            ++p;
        }
        qsizetype end = p;
        while (end < head.size() && IsNameByte(head[end])) {
            ++end;
        }
        const std::string_view name(head.constData() + p, static_cast<std::size_t>(end - p));
        for (const Label& label : kLabels) {
            if (label.name == name) {
                return label.charset;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// CP932 read through a table of what the system's decoder makes of each byte and each pair of a
// lead byte and another byte, so a page is decoded in one plain loop; the decoder itself is asked
// only to fill the table, once.
class Cp932Table final {
public:
    Cp932Table() {
        QStringDecoder decoder(PageCharsetName(PageCharset::Cp932).constData());
        // Each byte alone, then each lead byte before each other byte, one per line.
        QByteArray probe;
        for (int byte = 0; byte < 256; ++byte) {
            if (byte != '\n') {
                probe += char(byte);
                probe += '\n';
            }
        }
        // Bytes from 0x80 that are no lead bytes too, to see that they are none for the decoder.
        for (int lead = 0x80; lead < 256; ++lead) {
            for (int trail = 0; trail < 256; ++trail) {
                if (trail != '\n') {
                    probe += char(lead);
                    probe += char(trail);
                    probe += '\n';
                }
            }
        }
        const QStringList lines = QString(decoder.decode(probe)).split(QLatin1Char('\n'));
        qsizetype line = 0;
        bool complete = true;
        for (int byte = 0; byte < 256; ++byte) {
            const QString alone = byte == '\n' ? QStringLiteral("\n") : lines.value(line++);
            complete = complete && alone.size() == 1;
            m_single[std::size_t(byte)] = alone.isEmpty() ? kUnknown : alone[0].unicode();
        }
        m_pairs.assign(std::size_t(0x80) * 256, kUnknown);
        for (int lead = 0x80; lead < 256; ++lead) {
            for (int trail = 0; trail < 256; ++trail) {
                const QString read = trail == '\n' ? QString() : lines.value(line++);
                const std::size_t at = std::size_t(lead - 0x80) * 256 + std::size_t(trail);
                if (trail == '\n' || (read.size() == 2 && read[0] == QChar(Single(lead)) &&
                                      read[1] == QChar(Single(trail)))) {
                    m_pairs[at] = kLeadAlone;
                } else if (read.size() == 1 && IsLead(lead)) {
                    m_pairs[at] = read[0].unicode();
                } else if (!IsLead(lead)) {
                    complete = false; // a byte the decoder pairs where the table would not
                }
            }
        }
        m_complete = complete && line + 1 == lines.size();
        m_printableAsIs = true;
        for (int byte = 0x20; byte < 0x7F; ++byte) {
            m_printableAsIs = m_printableAsIs && Single(byte) == char16_t(byte);
        }
    }

    // Nothing when some byte reads in a way the table does not know: then the decoder decodes.
    std::optional<QString> Decode(const QByteArray& bytes) const {
        if (!m_complete) {
            return std::nullopt;
        }
        QString text(bytes.size(), Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
        const qsizetype size = bytes.size();
        qsizetype length = 0;
        for (qsizetype i = 0; i < size;) {
            // Eight ASCII bytes at a time (the decoder moves a few controls: by the table).
            std::uint64_t eight = 0;
            while (i + 8 <= size && (std::memcpy(&eight, in + i, 8), (eight & kHighBits) == 0)) {
                // Printable ASCII (no byte below 0x20, none 0x7F) reads as itself.
                const bool printable = ((eight - kLowBytes * 0x20) & ~eight & kHighBits) == 0 &&
                                       ((eight + kLowBytes) & kHighBits) == 0;
                if (printable && m_printableAsIs) {
                    for (int k = 0; k < 8; ++k) {
                        out[length + k] = in[i + k];
                    }
                } else {
                    for (int k = 0; k < 8; ++k) {
                        out[length + k] = Single(in[i + k]);
                    }
                }
                length += 8;
                i += 8;
            }
            if (i == size) {
                break;
            }
            const unsigned char byte = in[i];
            if (byte < 0x80 || !IsLead(byte)) {
                out[length++] = Single(byte);
                ++i;
                continue;
            }
            if (i + 1 == size) {
                break; // a lead byte at the end reads as nothing, as the decoder has it
            }
            const Pair pair = m_pairs[std::size_t(byte - 0x80) * 256 + in[i + 1]];
            if (pair == kUnknown) {
                return std::nullopt;
            }
            if (pair == kLeadAlone) {
                out[length++] = Single(byte);
                ++i;
            } else {
                out[length++] = pair;
                i += 2;
            }
        }
        text.truncate(length);
        return text;
    }

private:
    using Pair = char16_t;
    static bool IsLead(int byte) {
        return posix::IsCp932LeadByte(static_cast<unsigned char>(byte));
    }
    char16_t Single(int byte) const { return m_single[std::size_t(byte)]; }
    // Two non-characters that no CP932 byte reads as.
    static constexpr Pair kUnknown = 0xFFFF;
    static constexpr Pair kLeadAlone = 0xFFFE; // the lead byte is one character, the next its own

    std::array<char16_t, 256> m_single{};
    std::vector<Pair> m_pairs;
    bool m_complete = false;
    bool m_printableAsIs = false;
    static constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    static constexpr std::uint64_t kLowBytes = 0x0101010101010101ULL;
};

} // namespace

PageCharset StoredPageCharset(const QByteArray& page) {
    if (page.startsWith("\xEF\xBB\xBF")) {
        return PageCharset::Utf8;
    }
    if (const std::optional<PageCharset> declared = Declared(page)) {
        return *declared;
    }
    return posix::IsUtf8(std::string_view(page.constData(), static_cast<std::size_t>(page.size())))
               ? PageCharset::Utf8
               : PageCharset::Cp932;
}

QByteArray PageCharsetName(PageCharset charset) {
    switch (charset) {
    case PageCharset::Utf8:
        return QByteArrayLiteral("UTF-8");
    case PageCharset::EucJp:
        return QByteArrayLiteral("EUC-JP");
    case PageCharset::Cp932:
        break;
    }
    return QByteArray(kCp932Name);
}

QString DecodeStoredPage(const QByteArray& page) {
    const PageCharset charset = StoredPageCharset(page);
    if (charset == PageCharset::Cp932) {
        static const Cp932Table table;
        if (std::optional<QString> text = table.Decode(page)) {
            return *std::move(text);
        }
    }
    QStringDecoder decoder(PageCharsetName(charset).constData());
    // The decode is lazy: it runs when the result becomes a QString.
    QString text = decoder.decode(page);
    return text;
}
