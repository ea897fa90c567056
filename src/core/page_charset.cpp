#include "core/page_charset.h"

#include <QStringDecoder>
#include <cctype>

namespace {

// ICU's name for the code page the service's pages call Shift_JIS.
constexpr const char* kCp932 = "windows-31j";
constexpr qsizetype kCharsetLookAhead = 2048;

} // namespace

QByteArray StoredPageCharset(const QByteArray& bytes) {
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

QString DecodeStoredPage(const QByteArray& bytes) {
    const QByteArray charset = StoredPageCharset(bytes);
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid()) {
        decoder = QStringDecoder(kCp932);
    }
    return decoder.decode(bytes);
}
