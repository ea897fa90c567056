#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <string_view>

// UTF-8 text from the program's constant tables as a QString.
QString Utf8(std::string_view text);

// Outside text for a terminal's line: every control character (tabs and line ends too) as "?".
QString ForTerminal(const QString& text);

// The UTF-8 of text after out, as QString::toUtf8 writes it (a lone surrogate as '?'), for a
// caller that gathers many texts in one buffer.
void AppendUtf8(QByteArray& out, QStringView text);

// 5 -> "05": months, days and hours in file names and captions.
QString TwoDigits(int value);

// ASCII letters to small letters, every other byte or character as it is: the service's markup
// and the search's matching ignore ASCII case and nothing more.
constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr QChar AsciiLower(QChar c) {
    return c.unicode() >= u'A' && c.unicode() <= u'Z' ? QChar(char16_t(c.unicode() + 32)) : c;
}
constexpr bool IsAsciiLetter(char c) {
    return AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z';
}
constexpr bool IsAsciiLetter(QChar c) {
    return AsciiLower(c).unicode() >= u'a' && AsciiLower(c).unicode() <= u'z';
}
