/*
 * Builds the single fields of exported guide files: channel ids, stop times, episode labels,
 * timestamps and the elements that marks stand for. The three time formats share
 * AppendDateAndTime, which prints the clock reading it is given, so each of them shifts the
 * instant to its own offset first.
 */
#include "guide/export_fields.h"

#include "core/clock.h"
#include "core/text.h"

#include <QRegularExpression>

namespace guide {

namespace {

// Must agree with the " +0900" that XmltvTime writes out as text.
constexpr int kJapanOffsetSeconds = 9 * 3600;
constexpr char kHexDigits[] = "0123456789abcdef";

bool IsAsciiLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || IsAsciiLetter(c);
}

// An underscore is no character of an id: "uhf_bs" is written "uhf-bs".
QByteArray IdPart(const QString& code) {
    QByteArray part = code.toLatin1();
    part.replace('_', '-');
    return part;
}

// Fills from the right with leading zeros: 7 at width 2 gives "07". Digits beyond the width are
// dropped. value must not be negative, and width must not exceed the eight places of the buffer.
void AppendDigits(QByteArray& out, int value, int width) {
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, width);
}

void AppendDateAndTime(QByteArray& out, const QDateTime& local, bool withSeparator) {
    const QDate date = local.date();
    const QTime time = local.time();
    AppendDigits(out, date.year(), 4);
    AppendDigits(out, date.month(), 2);
    AppendDigits(out, date.day(), 2);
    if (withSeparator) {
        out.append('T');
    }
    AppendDigits(out, time.hour(), 2);
    AppendDigits(out, time.minute(), 2);
    AppendDigits(out, time.second(), 2);
}

} // namespace

QByteArray ChannelId(BandNumber band, RegionNumber region, const QString& channel) {
    const QByteArray name = channel.toUtf8();
    QByteArray id;
    id.reserve(name.size() * 3 + 32);
    for (const char c : name) {
        if (IsAsciiLetterOrDigit(c)) {
            id.append(c);
        } else {
            // char may be signed, and a negative value would index outside kHexDigits. A hyphen in
            // the name is escaped too, as "-2d", so a "-" in the name part starts an escape.
            const auto byte = static_cast<unsigned char>(c);
            id.append('-');
            id.append(kHexDigits[byte >> 4]);
            id.append(kHexDigits[byte & 0x0F]);
        }
    }
    // A lone "-" cannot clash with another name, where two hex digits follow each "-".
    if (id.isEmpty()) {
        id.append('-');
    }
    id.append('.');
    id.append(IdPart(BandCodes(band)));
    id.append('.');
    id.append(IdPart(RegionCodes(region)));
    id.append(".dravolin");
    return id;
}

QString ChannelAndRegion(const Programme& programme) {
    return programme.channel + QLatin1Char(' ') + RegionNames(programme.region);
}

QDateTime ExportStop(const Programme& programme) {
    // A stored stop at or before the start is treated like a missing one.
    if (programme.stop.isValid() && programme.stop > programme.start) {
        return programme.stop;
    }
    // Counted from the programme's date, not from its start: with date 5 January and a start at
    // 00:30 on the 6th, the end is 04:00 on the 6th. A start at or after that end gets one minute,
    // so the stop stays later than the start.
    const QDateTime dayEnd(programme.date.addDays(1), QTime(4, 0), JapanTimeZone());
    return dayEnd > programme.start ? dayEnd : programme.start.addSecs(60);
}

QString OnscreenEpisode(const QString& title) {
    // Static, so the pattern is built once, on the first call. Only the first match in a title is
    // returned.
    static const QRegularExpression episode(
        QStringLiteral("第[0-9０-９一二三四五六七八九十百千]+[回話]"));
    const QRegularExpressionMatch match = episode.match(title);
    return match.hasMatch() ? match.captured() : QString();
}

QByteArray XmltvTime(const QDateTime& instant) {
    QByteArray out;
    out.reserve(20);
    // toOffsetFromUtc keeps the instant and changes only the clock reading, so the input may be in
    // any time zone.
    AppendDateAndTime(out, instant.toOffsetFromUtc(kJapanOffsetSeconds), false);
    out.append(" +0900");
    return out;
}

QByteArray CalendarLocalTime(const QDateTime& instant) {
    QByteArray out;
    out.reserve(15);
    AppendDateAndTime(out, instant.toOffsetFromUtc(kJapanOffsetSeconds), true);
    return out;
}

QByteArray CalendarUtcTime(const QDateTime& instant) {
    QByteArray out;
    out.reserve(16);
    AppendDateAndTime(out, instant.toUTC(), true);
    out.append('Z');
    return out;
}

// The whole mark must match, so "二" does not find the row of "二か国語". The pointer leads into the
// constant table: it stays valid and is not the caller's to free.
const MarkElementRow* FindMarkElement(const QString& mark) {
    for (const MarkElementRow& row : kMarkElements) {
        if (mark == Utf8(row.mark)) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace guide
