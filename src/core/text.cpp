/*
 * Converts between UTF-8 bytes and Qt's UTF-16 strings and prepares short texts for display. The
 * functions do not depend on each other and keep no state.
 */
#include "core/text.h"

#include "core/posix/utf8.h"

QString Utf8(std::string_view text) {
    // The length is passed along because a string_view need not end in a NUL.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Two is the least width, not a limit: 123 stays "123".
QString TwoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString ForTerminal(const QString& text) {
    QString shown = text;
    for (QChar& c : shown) {
        // Testing single UTF-16 units is enough: control characters all lie below U+00A0, and
        // surrogates start at U+D800.
        if (posix::IsControl(c.unicode())) {
            c = u'?';
        }
    }
    return shown;
}

void AppendUtf8(QByteArray& out, QStringView text) {
    const qsizetype at = out.size();
    // Three bytes at most for each UTF-16 unit; what is not used is cut off again.
    out.resize(at + text.size() * 3);
    // Taken after the resize, which may move the buffer.
    auto* p = reinterpret_cast<unsigned char*>(out.data() + at);
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            *p++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *p++ = static_cast<unsigned char>(0xC0 | (u >> 6));
            *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            // Two units become four bytes, within the six made room for: D83D DE00 is U+1F600,
            // written F0 9F 98 80.
            const char32_t code = QChar::surrogateToUcs4(u, text[i + 1].unicode());
            // Steps over the low half, which the next round would otherwise write as a lone
            // surrogate's '?'.
            ++i;
            *p++ = static_cast<unsigned char>(0xF0 | (code >> 18));
            *p++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            *p++ = '?';
        } else {
            *p++ = static_cast<unsigned char>(0xE0 | (u >> 12));
            *p++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
    out.truncate(reinterpret_cast<char*>(p) - out.constData());
}
