/*
 * Builds QStrings from UTF-8 views by length, and zero-pads small numbers.
 */
#include "core/text.h"

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString TwoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}
