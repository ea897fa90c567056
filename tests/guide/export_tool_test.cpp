/*
 * Runs the export tool as a process of its own over a copied store and judges it by its exit code,
 * its two output streams and the files it leaves. The fixture gives each test a fresh copy, which
 * the tool is pointed at with --folder, so a test may add settings or write files without touching
 * the source. XMLTV output is checked by an outside validator and then flattened to one line per
 * programme. iCalendar output goes through a Python script that turns it into JSON.
 */
#include "guide_fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

using guide_fixture::RunTool;
using guide_fixture::ToolRun;

// A store written by hand: VHF of 東京 on 5 and 6 January 2027 (two channels, a programme over
// two hour rows, the 0-3時 rows, every mark, a CP932 title with 0x5C bytes, entities), and one
// listing of 大阪. 東京 is in view; 大阪 is not chosen for the harvest.
class ExportToolTest : public testing::Test {
protected:
    void SetUp() override {
        const QString source = QStringLiteral(DRAVOLIN_FIXTURES "/export");
        QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString from = files.next();
            const QString to = m_folder.filePath(QDir(source).relativeFilePath(from));
            // QFile::copy makes no folders and does not overwrite, so the target's folder has to
            // exist first. A failed ASSERT in SetUp also keeps the test body from running on half
            // a store.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(to).absolutePath()));
            ASSERT_TRUE(QFile::copy(from, to));
        }
    }

    ToolRun Export(QStringList arguments) const {
        // Prepending twice turns the order round: the arguments end up as --folder, the path, then
        // the caller's own. A caller may pass another --folder, which then comes later, as the
        // NoProgramFolder case does.
        arguments.prepend(m_folder.path());
        arguments.prepend(QStringLiteral("--folder"));
        return RunTool(QStringLiteral(DRAVOLIN_EXPORT_TOOL), arguments);
    }

    QString Path(const char* name) const { return m_folder.filePath(QString::fromLatin1(name)); }

    // The lines go after whatever the file already holds, so they have to start with a section
    // header of their own. They are written as raw bytes, and the caller does the encoding.
    void AddSettings(const QByteArray& lines) const {
        QFile ini(Path("iniKLB.ini"));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(lines);
    }

    QTemporaryDir m_folder;
};

// "display name | start | stop | title | children" of every programme, as a guide reader sees it.
QStringList Programmes(const QByteArray& guide) {
    // Maps a channel's id to its name. This works in one pass because XMLTV puts all channels
    // before the first programme. A programme with an unknown id would get an empty name.
    QHash<QString, QString> names;
    QStringList lines;
    QXmlStreamReader xml(guide);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == u"channel") {
            const QString id = xml.attributes().value(QLatin1StringView("id")).toString();
            // Steps to the channel's first child and takes its text as the name. Further names are
            // passed over by the outer loop, which looks at no element but channel and programme.
            xml.readNextStartElement();
            names.insert(id, xml.readElementText());
        } else if (xml.name() == u"programme") {
            const QXmlStreamAttributes attributes = xml.attributes();
            QStringList line = {
                names.value(attributes.value(QLatin1StringView("channel")).toString()),
                attributes.value(QLatin1StringView("start")).toString(),
                attributes.value(QLatin1StringView("stop")).toString()};
            // Collected apart from the line, so they form the last column wherever the title
            // stands among them. The url and desc elements are left out.
            QStringList children;
            while (xml.readNextStartElement()) {
                const QString name = xml.name().toString();
                // The text may sit in a nested element, as with audio, and without this flag
                // reading it would be an error.
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (name == u"title") {
                    line.append(text);
                } else if (name != u"url" && name != u"desc") {
                    // An empty element shows as its bare name, such as new, and one with text as
                    // name=text, such as audio=stereo.
                    children.append(text.isEmpty() ? name : name + QLatin1Char('=') + text);
                }
            }
            // A programme without such children gets an empty last column, so its line ends in " |
            // ".
            line.append(children.join(QLatin1Char(',')));
            lines.append(line.join(QStringLiteral(" | ")));
        }
    }
    // The loop also ends at the first XML error, so without this check a guide cut short would
    // look like a short guide.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return lines;
}

TEST_F(ExportToolTest, TheStoresProgrammesBecomeAValidGuideWithTheirTimesAndMarks) {
    // A stored day runs from 04:00 to 04:00. Two days from 5 January therefore cover 5 January
    // 04:00 to 7 January 04:00, the first start and the last stop expected below.
    const ToolRun run = Export({QStringLiteral("--from"), QStringLiteral("2027-01-05"),
                                QStringLiteral("--days"), QStringLiteral("2")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile file(Path("guide.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(run.out);
    // Closing flushes the buffer, so the validator, another process, finds the whole guide on
    // disk.
    file.close();
    const ToolRun validation =
        RunTool(QStringLiteral("tv_validate_file"),
                {QStringLiteral("--dtd-file"), QStringLiteral("/usr/share/xmltv/xmltv.dtd"),
                 file.fileName()});
    // The validator's words are compared, not its exit code. The xmltv tools and their DTD have to
    // be installed for this test.
    EXPECT_EQ(validation.out.trimmed(), QByteArray("Validated ok."))
        << validation.out.toStdString();

    QStringList expected;
    for (const char* line : {
             "ＮＨＫ総合 | 20270105040000 +0900 | 20270105053000 +0900 | ニュース・気象情報 | "
             "new,subtitles",
             // The other marks' elements: stereo; デ has none.
             "ＮＨＫ総合 | 20270105053000 +0900 | 20270106003000 +0900 | 連続テレビ小説 第12回 | "
             "episode-num=第12回,audio=stereo",
             // The 0時 row is the next calendar day; entities read as their characters.
             "ＮＨＫ総合 | 20270106003000 +0900 | 20270106030000 +0900 | 深夜アニメ Q&A <特集> | ",
             // The stop from the next day's file.
             "ＮＨＫ総合 | 20270106030000 +0900 | 20270106041000 +0900 | 放送休止 | ",
             "ＮＨＫ総合 | 20270106041000 +0900 | 20270106050000 +0900 | 朝一番 | ",
             // The last stored day ends at 04:00.
             "ＮＨＫ総合 | 20270106050000 +0900 | 20270107040000 +0900 | 体操 第3回 | "
             "episode-num=第3回",
             // Over two hour rows; CP932 0x5C second bytes.
             "日本テレビ | 20270105040000 +0900 | 20270106000000 +0900 | 朝の映画「ソフト表示」 | "
             "audio=bilingual,previously-shown",
             "日本テレビ | 20270106000000 +0900 | 20270106033000 +0900 | 十能予報 | ",
             "日本テレビ | 20270106033000 +0900 | 20270106040000 +0900 | 通販 | ",
             "日本テレビ | 20270106040000 +0900 | 20270107040000 +0900 | 朝のニュース | subtitles",
         }) {
        expected.append(Text(line));
    }
    QStringList programmes = Programmes(run.out);
    // Both lists are sorted, so the order of programmes in the guide is not part of this test.
    programmes.sort();
    expected.sort();
    EXPECT_EQ(programmes, expected);
    // Detail addresses are whole addresses of the service.
    EXPECT_TRUE(run.out.contains(
        "<url>http://127.0.0.1:8470/ntv/detail/vhf/tokyo/20270105/0400-1.html</url>"));
}

TEST_F(ExportToolTest, TheScopeIsTheRegionInViewAndTheChosenOnesUnlessAsked) {
    struct Case {
        const char* name;
        QStringList arguments;
        QStringList regions; // display names' second form ends in the region
    };
    // A region can be asked for by code or by number: osaka and 8 give 大阪 and 東京. The lists are
    // compared unsorted, so the order counts as well: Several follows the order of the options,
    // and All puts 東京 first.
    const std::vector<Case> cases = {
        {"Default", {}, {Text("東京")}},
        {"Chosen", {QStringLiteral("--region"), QStringLiteral("osaka")}, {Text("大阪")}},
        {"Several",
         {QStringLiteral("--region"), QStringLiteral("osaka"), QStringLiteral("--region"),
          QStringLiteral("8")},
         {Text("大阪"), Text("東京")}},
        {"All", {QStringLiteral("--all")}, {Text("東京"), Text("大阪")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Export(
            c.arguments + QStringList{QStringLiteral("--from"), QStringLiteral("2027-01-05")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        QStringList regions;
        QXmlStreamReader xml(run.out);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"display-name") {
                const QString name = xml.readElementText();
                // The last word of a name with a blank is its region. A name without a blank is
                // the channel's plain form and is skipped below.
                const QString region = name.section(QLatin1Char(' '), -1);
                if (name.contains(QLatin1Char(' ')) && !regions.contains(region)) {
                    regions.append(region);
                }
            }
        }
        EXPECT_EQ(regions, c.regions);
    }
}

TEST_F(ExportToolTest, ExitCodesTellWrittenNothingUsageAndFolderApart) {
    // An empty folder, which the tool must refuse as its program folder.
    QTemporaryDir notAProgramFolder;
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
    };
    // Code 1 means the request was sound but nothing stored fits it, 2 that the arguments make no
    // sense, alone or together, and 4 that the folder will not do. A script can thus tell an empty
    // guide from a mistyped call.
    const std::vector<Case> cases = {
        {"NothingStoredInScope", {QStringLiteral("--from"), QStringLiteral("2030-01-01")}, 1},
        {"RegionWithoutListings", {QStringLiteral("--region"), QStringLiteral("nawa")}, 1},
        {"UnknownOption", {QStringLiteral("--colour")}, 2},
        {"UnknownRegion", {QStringLiteral("--region"), QStringLiteral("atlantis")}, 2},
        {"AllAndRegion",
         {QStringLiteral("--all"), QStringLiteral("--region"), QStringLiteral("8")},
         2},
        {"BadDate", {QStringLiteral("--from"), QStringLiteral("2027-13-01")}, 2},
        {"BadDays", {QStringLiteral("--days"), QStringLiteral("0")}, 2},
        {"BadFormat", {QStringLiteral("--format"), QStringLiteral("csv")}, 2},
        {"WatchAndWords", {QStringLiteral("--watch"), Text("映画")}, 2},
        {"OnlyExcludedWords", {Text("-映画")}, 2},
        {"NoProgramFolder", {QStringLiteral("--folder"), notAProgramFolder.path()}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Export(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // Standard output stays empty on every failure, so a guide piped onwards is never a
        // fragment. The reason goes to the error stream.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
}

TEST_F(ExportToolTest, AFileIsReplacedWholeAndKeptWhenNothingIsInScope) {
    const QString target = Path("guide.ics");
    // Stands for an earlier export. Its exact bytes tell whether a run that found nothing left the
    // file alone.
    QFile before(target);
    ASSERT_TRUE(before.open(QIODevice::WriteOnly));
    before.write("the guide of before");
    before.close();
    const ToolRun nothing =
        Export({QStringLiteral("--format"), QStringLiteral("ics"), QStringLiteral("--from"),
                QStringLiteral("2030-01-01"), QStringLiteral("-o"), target});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_EQ(ReadAll(target), QByteArray("the guide of before"));

    const ToolRun written =
        Export({QStringLiteral("--format"), QStringLiteral("ics"), QStringLiteral("--from"),
                QStringLiteral("2027-01-05"), QStringLiteral("-o"), target});
    EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
    // With -o the guide goes to the file alone.
    EXPECT_TRUE(written.out.isEmpty());
    EXPECT_TRUE(ReadAll(target).startsWith("BEGIN:VCALENDAR\r\n"));
    // No temporary is left beside it.
    EXPECT_EQ(QDir(m_folder.path()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden),
              QStringList());
}

TEST_F(ExportToolTest, WatchWordsAndQueriesKeepTheirProgrammesAndTheWatchOnesRemind) {
    // The second watch entry wants ニュース and refuses 朝, so it takes ニュース・気象情報 but not 朝のニュース. The
    // alarm of 10 is in minutes and comes back as -600 seconds, before the start.
    AddSettings(QByteArray("[Watch]\r\nword-0=") + Text("映画").toUtf8() +
                "\r\nword-1=" + Text("ニュース -朝").toUtf8() + "\r\n[Export]\r\nalarm=10\r\n");
    struct Case {
        const char* name;
        QStringList arguments;
        std::vector<std::pair<const char*, const char*>> events; // title, categories
        int alarmSeconds;                                        // 0: none
    };
    // An event's categories are its marks, followed in a watch export by the entry that matched.
    // In the Query case 第 is in two titles, 連続テレビ小説 第12回 and 体操 第3回, and -体操 drops the second.
    // Queries set no alarm even though the settings hold one.
    const std::vector<Case> cases = {
        {"Watch",
         {QStringLiteral("--watch")},
         {{"ニュース・気象情報", "新,字,ニュース -朝"}, {"朝の映画「ソフト表示」", "再,二,映画"}},
         -600},
        {"Query", {Text("第"), Text("-体操")}, {{"連続テレビ小説 第12回", "ステレオ,デ"}}, 0},
        // A mark is a word of the programme too.
        {"Mark", {Text("字")}, {{"ニュース・気象情報", "新,字"}, {"朝のニュース", "字"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases write to the same file, so each also replaces the calendar of the one before.
        const QString target = Path("watch.ics");
        // Options first: after the first word, everything is a word.
        const ToolRun run = Export(
            QStringList{QStringLiteral("--format"), QStringLiteral("ics"), QStringLiteral("--from"),
                        QStringLiteral("2027-01-05"), QStringLiteral("-o"), target} +
            c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // A separate reader parses the calendar, so the test does not depend on how lines are
        // folded or escaped in the file.
        const ToolRun read =
            RunTool(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(DRAVOLIN_FIXTURES "/guide/calendar_events.py"), target});
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
        const QJsonArray events =
            QJsonDocument::fromJson(read.out).object().value(u"events").toArray();
        // The count must match before the loop, which uses the same index for the expected events.
        // Their order is compared too.
        ASSERT_EQ(events.size(), qsizetype(c.events.size()));
        for (qsizetype i = 0; i < events.size(); ++i) {
            const QJsonObject event = events[i].toObject();
            EXPECT_EQ(event.value(u"summary").toString(), Text(c.events[std::size_t(i)].first));
            QStringList categories;
            for (const QJsonValue& value : event.value(u"categories").toArray()) {
                categories.append(value.toString());
            }
            EXPECT_EQ(categories.join(QLatin1Char(',')), Text(c.events[std::size_t(i)].second));
            const QJsonArray alarms = event.value(u"alarms").toArray();
            if (c.alarmSeconds == 0) {
                EXPECT_TRUE(alarms.isEmpty());
            } else {
                // Exactly one alarm, or the indexing below would have nothing to read.
                ASSERT_EQ(alarms.size(), 1);
                EXPECT_EQ(alarms[0].toObject().value(u"seconds").toInt(), c.alarmSeconds);
            }
        }
    }
}

} // namespace
