#include "core/text.h"

#include "core/posix/utf8.h"

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString TwoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString ForTerminal(const QString& text) {
    QString shown = text;
    for (QChar& c : shown) {
        if (posix::IsControl(c.unicode())) {
            c = u'?';
        }
    }
    return shown;
}
