// After every harvest the guide files the settings name are written anew, whole.
#include "core/modinifile.h"
#include "harvest/harvest_tool_fixture.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// Runs the harvest tool against the sample service and checks the guide files it leaves behind
// with outside readers. The fixture starts the service and chooses a region; a test then names
// guide files in the Export section, harvests once, and reads the results back. The XMLTV guide
// goes to a DTD validator and the calendars to a Python script that prints JSON, so the checks
// don't lean on the program's own parsing.
struct ProcessRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// An exit code of -1 marks a crash, which no normal exit code equals. The two outputs stay apart
// so that messages on standard error can't spoil JSON read from standard output.
ProcessRun Start(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

class HarvestGuidesTest : public HarvestToolFixture {
protected:
    void SetUp() override {
        StartService(TodaysListings());
        // Without a region the tool ends with code 5 before it asks the service for anything.
        m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    }

    ProcessRun Harvest() const {
        return Start(QStringLiteral(DRAVOLIN_HARVEST_TOOL),
                     {QStringLiteral("--folder"), m_folder.path(), QStringLiteral("--quiet")});
    }

    void Name(const char* key, const QString& file) const {
        ASSERT_EQ(m_ini.WriteIniText(QStringLiteral("Export"), QString::fromLatin1(key), file), 1);
    }

    // Every event as python3-icalendar reads it.
    static QJsonArray Events(const QString& path) {
        // Output that isn't JSON yields an empty array rather than an error, so callers must check
        // the size.
        const ProcessRun read =
            Start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(DRAVOLIN_FIXTURES "/guide/calendar_events.py"), path});
        EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
        return QJsonDocument::fromJson(read.out).object().value(u"events").toArray();
    }

    // Built after the base class's m_folder, whose path it needs.
    modIniFile m_ini{m_folder.path()};
};

TEST_F(HarvestGuidesTest, EveryNamedGuideIsRewrittenWholeAfterTheHarvest) {
    QTemporaryDir elsewhere;
    // An absolute path outside the program folder, where the other two names are relative to it.
    const QString calendar = elsewhere.filePath(QStringLiteral("tv.ics"));
    Name("xmltv", QStringLiteral("guide.xml")); // in the program folder
    Name("ics", calendar);
    Name("watch-ics", QStringLiteral("watch.ics"));
    m_ini.WriteIniText(QStringLiteral("Watch"), QStringLiteral("word-0"), Text("アニメ"));
    // A guide of before stands where the new one goes.
    QFile before(calendar);
    ASSERT_TRUE(before.open(QIODevice::WriteOnly));
    before.write("the calendar of before");
    before.close();

    const ProcessRun run = Harvest();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QString guide = QDir(m_folder.path()).filePath(QStringLiteral("guide.xml"));
    const ProcessRun validation =
        Start(QStringLiteral("tv_validate_file"),
              {QStringLiteral("--dtd-file"), QStringLiteral("/usr/share/xmltv/xmltv.dtd"), guide});
    EXPECT_EQ(validation.out.trimmed(), QByteArray("Validated ok."))
        << validation.out.toStdString();
    // Every programme of the region in view, its channels named with the region.
    EXPECT_TRUE(ReadAll(guide).contains(Text(" 東京</display-name>").toUtf8()));

    const QJsonArray all = Events(calendar);
    const QJsonArray watched = Events(QDir(m_folder.path()).filePath(QStringLiteral("watch.ics")));
    EXPECT_GT(all.size(), 100);
    ASSERT_FALSE(watched.isEmpty());
    // Strictly fewer events than the full calendar: the watch word has left some out.
    EXPECT_LT(watched.size(), all.size());
    for (const QJsonValue& value : watched) {
        const QJsonObject event = value.toObject();
        EXPECT_TRUE(event.value(u"summary").toString().contains(Text("アニメ")));
        EXPECT_TRUE(event.value(u"categories").toArray().contains(Text("アニメ")));
        // Must stop the test on a mismatch, as the next line indexes the first alarm. Its -300
        // seconds means five minutes ahead.
        ASSERT_EQ(event.value(u"alarms").toArray().size(), 1);
        EXPECT_EQ(event.value(u"alarms").toArray()[0].toObject().value(u"seconds").toInt(), -300);
    }
}

TEST_F(HarvestGuidesTest, AGuideThatCannotBeWrittenIsAFailedWrite) {
    // The parent folder is never made, so only the guide fails: the pages are still harvested, yet
    // the run ends with 1, as for a listing that can't be written.
    Name("xmltv", QDir(m_folder.path()).filePath(QStringLiteral("no such folder/guide.xml")));
    const ProcessRun run = Harvest();
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(QStringLiteral("no such folder/guide.xml")))
        << run.err.toStdString();
}

} // namespace
