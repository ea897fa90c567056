/*
 * Turns programmes into iCalendar text and passes it to an OutputBuffer. The first WriteProgramme
 * call emits the calendar head, each call adds one complete VEVENT, and Finish closes the calendar
 * and flushes, so it has to come once, after the last programme. Free text goes through
 * EscapeCalendarText before Line folds it. Literals that go straight to the buffer bring their own
 * CRLF.
 */
#include "guide/icalendar_writer.h"

#include "guide/export_fields.h"

namespace guide {

namespace {

constexpr qsizetype kLineOctets = 75;

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

QByteArray Categories(const QStringList& marks, const QStringList& watchWords) {
    QByteArray value;
    // The comma between items stays bare while commas inside an item are escaped, so "a,b" and "c"
    // give a\,b,c and still count as two categories.
    const auto add = [&value](const QString& item) {
        if (item.trimmed().isEmpty()) {
            return;
        }
        if (!value.isEmpty()) {
            value.append(',');
        }
        value.append(EscapeCalendarText(item));
    };
    for (const QString& mark : marks) {
        add(mark);
    }
    for (const QString& word : watchWords) {
        add(word);
    }
    return value;
}

} // namespace

QByteArray EscapeCalendarText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    QByteArray escaped;
    escaped.reserve(bytes.size() + 8);
    // Working on UTF-8 bytes is sound here because the bytes of a multi-byte character are all
    // 0x80 or above and can't match an ASCII case.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        switch (c) {
        case '\\':
        case ';':
        case ',':
            escaped.append('\\');
            escaped.append(c);
            break;
        case '\n':
            escaped.append("\\n");
            break;
        case '\r':
            // A CRLF is one line end.
            if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') {
                escaped.append("\\n");
            }
            break;
        default:
            if ((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) || c == '\t' ||
                static_cast<unsigned char>(c) >= 0x80) {
                escaped.append(c);
            }
        }
    }
    return escaped;
}

QByteArray FoldCalendarLine(const QByteArray& line) {
    QByteArray folded;
    folded.reserve(line.size() + line.size() / 70 * 3 + 2);
    qsizetype from = 0;
    qsizetype room = kLineOctets;
    // The loop runs only while more than room bytes remain, so line[cut] is in range and a line of
    // exactly 75 bytes stays whole. 160 ASCII bytes become 75, then a space and 74, then a space
    // and 11.
    while (line.size() - from > room) {
        qsizetype cut = from + room;
        // line[cut] would open the next piece. If a three-byte character starts at byte 74, byte
        // 75 is a continuation byte, so the cut moves back to 74 and the character goes over
        // whole.
        while (cut > from && IsContinuationByte(line[cut])) {
            --cut;
        }
        folded.append(line.constData() + from, cut - from);
        folded.append("\r\n ");
        from = cut;
        room = kLineOctets - 1; // the leading space counts
    }
    folded.append(line.constData() + from, line.size() - from);
    folded.append("\r\n");
    return folded;
}

// The stamp is read from m_options because options has been moved from by then; this relies on
// m_options being declared before m_stamp.
IcalendarWriter::IcalendarWriter(QIODevice& device, CalendarOptions options)
    : m_out(device), m_options(std::move(options)), m_stamp(CalendarUtcTime(m_options.stamp)) {}

void IcalendarWriter::Line(const QByteArray& line) {
    m_out.Append(FoldCalendarLine(line));
}

void IcalendarWriter::WriteHead() {
    m_headWritten = true;
    // Japan has kept +09:00 all year since 1951.
    m_out.Append("BEGIN:VCALENDAR\r\n"
                 "VERSION:2.0\r\n"
                 "PRODID:-//Dravolin//Dravolin " DRAVOLIN_VERSION "//JA\r\n"
                 "CALSCALE:GREGORIAN\r\n"
                 "METHOD:PUBLISH\r\n"
                 "BEGIN:VTIMEZONE\r\n"
                 "TZID:Asia/Tokyo\r\n"
                 "BEGIN:STANDARD\r\n"
                 "DTSTART:19700101T000000\r\n"
                 "TZOFFSETFROM:+0900\r\n"
                 "TZOFFSETTO:+0900\r\n"
                 "TZNAME:JST\r\n"
                 "END:STANDARD\r\n"
                 "END:VTIMEZONE\r\n");
}

void IcalendarWriter::WriteProgramme(const Programme& programme, const QStringList& watchWords,
                                     int sequence) {
    if (!m_headWritten) {
        WriteHead();
    }
    const QByteArray start = CalendarLocalTime(programme.start);
    m_out.Append("BEGIN:VEVENT\r\n");
    // Made from start and channel, not title or export time, so a changed title alone leaves the
    // UID as it was.
    Line("UID:" + start + '-' + ChannelId(programme.band, programme.region, programme.channel) +
         "@dravolin");
    Line("DTSTAMP:" + m_stamp);
    Line("DTSTART;TZID=Asia/Tokyo:" + start);
    // programme.stop may still be invalid, so the end is taken from ExportStop.
    Line("DTEND;TZID=Asia/Tokyo:" + CalendarLocalTime(ExportStop(programme)));
    // A missing SEQUENCE means 0 in iCalendar.
    if (sequence > 0) {
        Line("SEQUENCE:" + QByteArray::number(sequence));
    }
    const QByteArray summary = EscapeCalendarText(programme.title);
    Line("SUMMARY:" + summary);
    Line("LOCATION:" + EscapeCalendarText(ChannelAndRegion(programme)));
    QString description = programme.text.trimmed();
    if (!programme.detail.isEmpty()) {
        // The line break joined in here is a real one; EscapeCalendarText turns it into \n within
        // the property.
        description +=
            (description.isEmpty() ? QString() : QStringLiteral("\n")) + programme.detail;
    }
    if (!description.isEmpty()) {
        Line("DESCRIPTION:" + EscapeCalendarText(description));
    }
    const QByteArray categories = Categories(programme.marks, watchWords);
    if (!categories.isEmpty()) {
        Line("CATEGORIES:" + categories);
    }
    // A programme on the calendar does not make its hours busy.
    m_out.Append("TRANSP:TRANSPARENT\r\n");
    // Tests whether a value is set, not its size, so 0 still writes an alarm. 15 gives
    // TRIGGER:-PT15M.
    if (m_options.alarmMinutesBefore) {
        m_out.Append("BEGIN:VALARM\r\nACTION:DISPLAY\r\n");
        Line("DESCRIPTION:" + summary);
        Line("TRIGGER:-PT" + QByteArray::number(*m_options.alarmMinutesBefore) + 'M');
        m_out.Append("END:VALARM\r\n");
    }
    m_out.Append("END:VEVENT\r\n");
    // Counts events handed to the buffer, even if the device has refused a write.
    ++m_programmes;
}

bool IcalendarWriter::Finish() {
    // With no programmes the head is still owed, or END:VCALENDAR would stand without its BEGIN.
    if (!m_headWritten) {
        WriteHead();
    }
    m_out.Append("END:VCALENDAR\r\n");
    return m_out.Flush();
}

} // namespace guide
