#include "core/page_charset.h"

#include "core/posix/utf8.h"

#include <QStringDecoder>
#include <array>
#include <optional>
#include <string_view>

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
    QStringDecoder decoder(PageCharsetName(StoredPageCharset(page)).constData());
    // The decode is lazy: it runs when the result becomes a QString.
    QString text = decoder.decode(page);
    return text;
}
