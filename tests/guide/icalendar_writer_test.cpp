/*
 * Exports the shared programme rows through the calendar writer and checks the result from
 * outside, with readers that know nothing of the writer. A test feeds rows to the writer, which
 * writes to a file in a temporary folder, and then reads that file back as raw bytes, as JSON from
 * a Python script, or through khal. Expected times come from the strings in each row and not from
 * its programme, so a wrong conversion cannot agree with itself. The last test swaps the file for
 * a device that refuses every write.
 */
#include "guide/icalendar_writer.h"
#include "guide_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <functional>

namespace {

using namespace guide_fixture;

// A fixed stamp in UTC keeps exports repeatable. In Japan it is already 05:15 on the 5th, so a
// stamp written in the wrong zone would show.
const QDateTime kStamp(QDate(2027, 1, 4), QTime(20, 15), Qt::UTC);

// "20270106003000" as a calendar reader gives it back: "2027-01-06T00:30:00+09:00".
QString IsoJapan(const char* compact) {
    // The digits are only rearranged and no zone conversion takes place, so the offset can be
    // appended as plain text.
    return QDateTime::fromString(QString::fromLatin1(compact), QStringLiteral("yyyyMMddHHmmss"))
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("+09:00");
}

QStringList Strings(const QJsonValue& value) {
    // A missing or non-array value gives an empty list, which is how an event without categories
    // matches a programme without marks.
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        list.append(item.toString());
    }
    return list;
}

// Googletest builds a new object for each test, so each has its own folder and the same file name
// can serve several tests.
class IcalendarWriterTest : public testing::Test {
protected:
    using Feed = std::function<void(guide::IcalendarWriter&)>;

    // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    // The writer refers to the file, so the file is declared first and outlives it; the file
    // closes on return, before a caller reads the path.
    QString Export(const QString& name, guide::CalendarOptions options, const Feed& feed) {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        guide::IcalendarWriter writer(file, std::move(options));
        feed(writer);
        EXPECT_TRUE(writer.Finish());
        return path;
    }

    // Exports all rows without a reminder, watch words or a sequence number; the tests then expect
    // no alarms and sequence 0.
    QString ExportRows(const QString& name, const QDateTime& stamp = kStamp) {
        return Export(name, {stamp, std::nullopt}, [](guide::IcalendarWriter& writer) {
            for (const Row& row : Rows()) {
                writer.WriteProgramme(row.programme);
            }
        });
    }

    // Every event as python3-icalendar reads it.
    static QJsonObject Events(const QString& path) {
        const ToolRun run =
            RunTool(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(DRAVOLIN_FIXTURES "/guide/calendar_events.py"), path});
        // Failed output does not crash here: text that isn't JSON becomes an empty object, and the
        // size checks in the tests then stop them before they index an event.
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return QJsonDocument::fromJson(run.out).object();
    }

    QTemporaryDir m_folder;
};

TEST_F(IcalendarWriterTest, EveryProgrammeIsAnEventInJapanTimeWithItsTexts) {
    const std::vector<Row> rows = Rows();
    const QJsonObject calendar = Events(ExportRows(QStringLiteral("guide.ics")));
    EXPECT_EQ(Strings(calendar.value(u"zones")), QStringList{QStringLiteral("Asia/Tokyo")});
    const QJsonArray events = calendar.value(u"events").toArray();
    // Events are matched to rows by position, so they must come back in the order they were
    // written.
    ASSERT_EQ(events.size(), qsizetype(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const guide::Programme& p = row.programme;
        const QJsonObject event = events[qsizetype(i)].toObject();
        SCOPED_TRACE(row.name);
        EXPECT_EQ(event.value(u"start").toString(), IsoJapan(row.start));
        // The row LastStoredDayEndsAtFour has no stop of its own: it starts on the 13th at 03:00
        // and must still end at 04:00.
        EXPECT_EQ(event.value(u"end").toString(), IsoJapan(row.stop));
        EXPECT_EQ(event.value(u"startZone").toString(), QStringLiteral("Asia/Tokyo"));
        EXPECT_EQ(event.value(u"stamp").toString(), QStringLiteral("2027-01-04T20:15:00+00:00"));
        EXPECT_EQ(event.value(u"summary").toString(), p.title);
        EXPECT_EQ(event.value(u"location").toString(),
                  p.channel + QLatin1Char(' ') + RegionNames(p.region));
        // Text comes before detail and an empty part leaves no blank line. A row with neither
        // expects an empty description.
        QStringList description;
        for (const QString& part : {p.text, p.detail}) {
            if (!part.isEmpty()) {
                description.append(part);
            }
        }
        EXPECT_EQ(event.value(u"description").toString(),
                  description.isEmpty() ? QString() : description.join(QLatin1Char('\n')));
        EXPECT_EQ(Strings(event.value(u"categories")), p.marks);
        // The default of -1 makes a missing sequence fail instead of passing as 0.
        EXPECT_EQ(event.value(u"sequence").toInt(-1), 0);
        EXPECT_TRUE(event.value(u"alarms").toArray().isEmpty());
    }
}

TEST_F(IcalendarWriterTest, LinesEndInCrLfAndFoldWithinSeventyFiveOctetsNeverInsideACharacter) {
    const QByteArray bytes = ReadAll(ExportRows(QStringLiteral("guide.ics")));
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    // Equal counts mean that no line feed stands without its carriage return.
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
    int folded = 0;
    // Dropping the final line ending first keeps the split from yielding an empty last line, which
    // would have no CR to remove.
    for (const QByteArray& line : bytes.chopped(2).split('\n')) {
        const QByteArray content = line.chopped(1); // its CR
        EXPECT_LE(content.size(), 75) << content.toStdString();
        // Each physical line gets a new decoder, so a character cut by a fold is not joined up
        // again: its remaining bytes open the next line and count as an error there. The decoding
        // happens on conversion to QString, so hasError must be asked afterwards.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8.decode(content);
        EXPECT_FALSE(utf8.hasError()) << content.toStdString();
        folded += content.startsWith(' ') ? 1 : 0;
    }
    // Guards the test itself: without folded lines in the export, the checks above would prove
    // little.
    EXPECT_GT(folded, 3);
}

TEST_F(IcalendarWriterTest,
       FollowedProgrammesRemindAndNameTheirWatchWordAndChangedOnesRaiseSequence) {
    const std::vector<Row> rows = Rows();
    struct Followed {
        std::size_t row;
        QStringList words;
        int sequence;
    };
    // The numbers are positions in Rows(), so reordering that list changes which programmes are
    // followed. Row 2 has two words, and row 4 has no stop.
    const std::vector<Followed> followed = {
        {1, {Text("テレビ小説")}, 0},
        {2, {Text("アニメ"), Text("深夜")}, 3},
        {4, {Text("映画")}, 1},
    };
    const QJsonArray events =
        Events(Export(QStringLiteral("watch.ics"), {kStamp, 5},
                      [&](guide::IcalendarWriter& writer) {
                          for (const Followed& f : followed) {
                              writer.WriteProgramme(rows[f.row].programme, f.words, f.sequence);
                          }
                      }))
            .value(u"events")
            .toArray();
    ASSERT_EQ(events.size(), qsizetype(followed.size()));
    for (std::size_t i = 0; i < followed.size(); ++i) {
        const Followed& f = followed[i];
        const QJsonObject event = events[qsizetype(i)].toObject();
        SCOPED_TRACE(rows[f.row].name);
        // Marks come first, then the words in the order given: row 2 gives 字, アニメ, 深夜.
        EXPECT_EQ(Strings(event.value(u"categories")), rows[f.row].programme.marks + f.words);
        EXPECT_EQ(event.value(u"sequence").toInt(-1), f.sequence);
        const QJsonArray alarms = event.value(u"alarms").toArray();
        // One alarm for each event, even when two words matched.
        ASSERT_EQ(alarms.size(), 1);
        const QJsonObject alarm = alarms[0].toObject();
        EXPECT_EQ(alarm.value(u"action").toString(), QStringLiteral("DISPLAY"));
        EXPECT_EQ(alarm.value(u"seconds").toInt(), -5 * 60);
        EXPECT_EQ(alarm.value(u"description").toString(), rows[f.row].programme.title);
    }
}

TEST_F(IcalendarWriterTest, AProgrammeKeepsItsUidAcrossExportsAndNoTwoShareOne) {
    const QJsonArray first =
        Events(ExportRows(QStringLiteral("first.ics"))).value(u"events").toArray();
    // Only the stamp differs between the two exports, so a uid built from the time of export would
    // change here.
    const QJsonArray later = Events(ExportRows(QStringLiteral("later.ics"), kStamp.addDays(1)))
                                 .value(u"events")
                                 .toArray();
    ASSERT_EQ(first.size(), qsizetype(Rows().size()));
    ASSERT_EQ(later.size(), first.size());
    QSet<QString> uids;
    for (qsizetype i = 0; i < first.size(); ++i) {
        const QString uid = first[i].toObject().value(u"uid").toString();
        EXPECT_FALSE(uid.isEmpty());
        EXPECT_EQ(later[i].toObject().value(u"uid").toString(), uid);
        EXPECT_NE(later[i].toObject().value(u"stamp"), first[i].toObject().value(u"stamp"));
        uids.insert(uid);
    }
    // The set drops duplicates. Three radio rows start at the same minute on channels whose names
    // differ only in a dot, a hyphen or a space, so a uid that smoothed these over would collide.
    EXPECT_EQ(uids.size(), first.size());
}

TEST_F(IcalendarWriterTest, ACalendarProgramImportsEveryEventAtItsHour) {
    const std::vector<Row> rows = Rows();
    const QString path = ExportRows(QStringLiteral("guide.ics"));
    const QString home = m_folder.filePath(QStringLiteral("home"));
    const QString events = m_folder.filePath(QStringLiteral("calendar"));
    ASSERT_TRUE(QDir().mkpath(events));
    const QString config = m_folder.filePath(QStringLiteral("khal.conf"));
    QFile configFile(config);
    ASSERT_TRUE(configFile.open(QIODevice::WriteOnly));
    configFile.write("[calendars]\n[[tv]]\npath = " + events.toUtf8() +
                     "\n[locale]\nlocal_timezone = Asia/Tokyo\ndefault_timezone = Asia/Tokyo\n"
                     "timeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                     "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                     "[sqlite]\npath = " +
                     m_folder.filePath(QStringLiteral("khal.db")).toUtf8() + "\n");
    // khal runs as another process, so the configuration must be on disk before it starts.
    configFile.close();
    // Pointing these at the temporary folder keeps the user's own settings and calendars out of
    // the test.
    const QStringList environment = {
        QStringLiteral("HOME=") + home, QStringLiteral("XDG_CONFIG_HOME=") + home,
        QStringLiteral("XDG_DATA_HOME=") + home, QStringLiteral("LC_ALL=C.UTF-8")};
    const ToolRun import =
        RunTool(QStringLiteral("khal"),
                {QStringLiteral("-c"), config, QStringLiteral("import"), QStringLiteral("--batch"),
                 QStringLiteral("-a"), QStringLiteral("tv"), path},
                environment);
    EXPECT_EQ(import.exitCode, 0) << import.err.toStdString();
    // Anything on the error output counts as a failure, even when the exit code is 0.
    EXPECT_TRUE(import.err.trimmed().isEmpty()) << import.err.toStdString();
    // The import stores each event in a file of its own, so events merged or dropped show in the
    // count.
    EXPECT_EQ(QDir(events).entryList(QDir::Files).size(), qsizetype(rows.size()));

    const ToolRun list = RunTool(QStringLiteral("khal"),
                                 {QStringLiteral("-c"), config, QStringLiteral("list"),
                                  QStringLiteral("--once"), QStringLiteral("-df"), QString(),
                                  QStringLiteral("-f"), QStringLiteral("{start}|{end}|{title}"),
                                  QStringLiteral("2027-01-04"), QStringLiteral("2027-01-15")},
                                 environment);
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    QStringList listed;
    for (const QString& line : QString::fromUtf8(list.out).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            listed.append(line);
        }
    }
    QStringList expected;
    const auto shown = [](const char* compact) {
        return QDateTime::fromString(QString::fromLatin1(compact), QStringLiteral("yyyyMMddHHmmss"))
            .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    for (const Row& row : rows) {
        expected.append(shown(row.start) + QLatin1Char('|') + shown(row.stop) + QLatin1Char('|') +
                        row.programme.title);
    }
    // The rows are not in order of time and some start at the same minute, so both lists are
    // sorted before they are compared.
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
}

TEST_F(IcalendarWriterTest, AFullDiskIsAFailureNotACalendar) {
    // Linux fails every write to this device as if the disk were full. Unbuffered mode passes that
    // error on at once instead of holding the bytes back.
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    guide::IcalendarWriter writer(full, {kStamp, 5});
    for (const Row& row : Rows()) {
        writer.WriteProgramme(row.programme);
    }
    // The loop ignores the single writes, so Finish has to report an error that happened earlier.
    EXPECT_FALSE(writer.Finish());
}

} // namespace
