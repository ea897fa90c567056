#pragma once

#include "guide/output_buffer.h"
#include "guide/programme.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <optional>

class QIODevice;

namespace guide {

struct CalendarOptions {
    QDateTime stamp;                       // when the export was made: every event's DTSTAMP
    std::optional<int> alarmMinutesBefore; // a reminder this long before each programme
};

// An iCalendar file written one event at a time: the calendar's head and its time zone first,
// then a VEVENT per programme, each line folded as it is written.
class IcalendarWriter final {
public:
    IcalendarWriter(QIODevice& device, CalendarOptions options);
    IcalendarWriter(const IcalendarWriter&) = delete;
    IcalendarWriter& operator=(const IcalendarWriter&) = delete;

    // watchWords: the saved words the programme hit, kept beside its marks. sequence: how often
    // the programme's hours changed since it was first exported.
    void WriteProgramme(const Programme& programme, const QStringList& watchWords = {},
                        int sequence = 0);
    // False when anything could not be written.
    bool Finish();
    qsizetype ProgrammeCount() const { return m_programmes; }

private:
    void WriteHead();
    void Line(const QByteArray& line);

    OutputBuffer m_out;
    CalendarOptions m_options;
    QByteArray m_stamp;
    bool m_headWritten = false;
    qsizetype m_programmes = 0;
};

// A property's text value: backslash, semicolon, comma and line ends escaped, other control
// characters left out.
QByteArray EscapeCalendarText(const QString& text);
// A content line as it goes into the file: CRLF-ended and folded so no line is longer than 75
// octets, never inside a UTF-8 sequence.
QByteArray FoldCalendarLine(const QByteArray& line);

} // namespace guide
