// The headless harvest run as a program on a temporary program folder.
#include "core/atomic_file.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "harvest/harvest_tool_fixture.h"
#include "harvest/region_harvest.h"
#include "platform/instance_lock.h"
#include "sample_service.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    QString output;
};

class HarvestToolTest : public HarvestToolFixture {
protected:
    void SetUp() override { StartService(TodaysListings()); }

    ToolRun
    Run(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) const {
        QProcess tool;
        StartTool(tool, environment);
        EXPECT_TRUE(tool.waitForFinished(120000));
        return {tool.exitCode(), QString::fromUtf8(tool.readAll())};
    }

    modIniFile m_ini{m_folder.path()};
};

TEST_F(HarvestToolTest, HarvestsTheChosenRegionsAndSaysWhatItDid) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    m_ini.WriteIniText(QStringLiteral("Ken"), QStringLiteral("nawa"), QStringLiteral("True"));
    const ToolRun run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Yesterday, today and tomorrow, four bands, two regions; the folders are made as start-up
    // makes them.
    EXPECT_EQ(QDir(HtmlFolder(m_folder.path())).entryList(QDir::Files).size(), 24);
    EXPECT_FALSE(QDir(ImageFolder(m_folder.path())).isEmpty());
    EXPECT_TRUE(run.output.contains(QStringLiteral("の沖縄 Radio を編集中")));
    EXPECT_TRUE(
        run.output.contains(QStringLiteral("書き込んだページ: 24、既にあって飛ばしたページ: 0、"
                                           "番組表のないページ: 192、取得の失敗: 0")))
        << run.output.toStdString();

    // A second run finds every offered page stored.
    const ToolRun again = Run();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(
        again.output.contains(QStringLiteral("書き込んだページ: 0、既にあって飛ばしたページ: 24")));
}

// Cron jobs and systemd units run in the C locale; the lines stay Japanese all the same.
TEST_F(HarvestToolTest, StatusLinesGiveTheDateYearFirstWhateverTheLocale) {
    struct LocaleCase {
        const char* variable;
        const char* value;
    };
    const LocaleCase cases[] = {{"LANG", "C"}, {"LC_ALL", "C.UTF-8"}, {"LANG", "en_US.UTF-8"}};
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    const QString line = QLatin1Char(' ') + QDate::currentDate().toString(u"yyyy/MM/dd") +
                         QStringLiteral("の東京 VHF を調査中");
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LC_ALL", "LC_TIME", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
            environment.remove(QString::fromLatin1(name));
        }
        environment.insert(QString::fromLatin1(c.variable), QString::fromLatin1(c.value));
        const ToolRun run = Run(environment);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.output.contains(line)) << run.output.left(400).toStdString();
    }
}

TEST_F(HarvestToolTest, RefusesWithoutARegionOrWhileTheFolderIsInUse) {
    const ToolRun noRegion = Run();
    EXPECT_EQ(noRegion.exitCode, 2);
    EXPECT_TRUE(noRegion.output.contains(QStringLiteral("まず地域を指定してください")));
    EXPECT_EQ(m_service->Requests(), 0U);

    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    InstanceLock window(m_folder.path(), InstanceLock::Role::Window);
    ASSERT_EQ(window.TryAcquire(), InstanceLock::Result::Acquired);
    const ToolRun locked = Run();
    EXPECT_EQ(locked.exitCode, 3);
    EXPECT_TRUE(locked.output.contains(QStringLiteral("先に閉じてください")));
    EXPECT_EQ(m_service->Requests(), 0U);
}

TEST_F(HarvestToolTest, AnUnreachableServiceIsAFailure) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    const QString address = m_service->BaseUrl();
    m_service->Stop();
    const ToolRun run = Run();
    EXPECT_EQ(run.exitCode, 6);
    // Given up after three unanswered requests, not after all 108 slots.
    EXPECT_TRUE(run.output.contains(QStringLiteral("取得の失敗: 3、"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(ServiceSilentMessage(address))) << run.output.toStdString();
    EXPECT_TRUE(QDir(HtmlFolder(m_folder.path())).isEmpty());
}

// A settings file that cannot be read stops nothing and is left as it stands: a FIFO would have
// blocked the harvest in open().
TEST_F(HarvestToolTest, UnreadableSettingsAreSaidAndLeftAsTheyAre) {
    const QString settings = m_ini.IniFilePath();
    ASSERT_TRUE(QFile::remove(settings));
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    const ToolRun run = Run();
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output.count(QString::fromUtf8(kUnreadableIniMessage)), 1)
        << run.output.toStdString();
    EXPECT_EQ(m_service->Requests(), 0U);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(settings).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(HarvestToolTest, StartRemovesTemporariesACrashLeft) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    ASSERT_TRUE(QDir().mkpath(ImageFolder(m_folder.path())));
    const QString stale = ImageFolder(m_folder.path()) + u'/' +
                          QString::fromLatin1(kTemporaryPrefix) + QStringLiteral("a.gif.x1");
    QFile file(stale);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("half a picture");
    file.flush();
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-120),
                                 QFileDevice::FileModificationTime));
    file.close();
    const ToolRun run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(stale));
}

// A stop signal gives the slow transfer in hand up at once, by the same path as the window's
// stop: the summary, then 130.
TEST_F(HarvestToolTest, AStopSignalDuringATrickleEndsWith130) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    m_service->SetFault(sample::Fault::Trickle);
    for (const int stopSignal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(stopSignal);
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral(DRAVOLIN_HARVEST_TOOL),
                   {QStringLiteral("--folder"), m_folder.path()});
        QString output;
        while (!output.contains(QStringLiteral("を調査中")) && tool.waitForReadyRead(10000)) {
            output += QString::fromUtf8(tool.readAll());
        }
        ASSERT_TRUE(output.contains(QStringLiteral("を調査中")));
        QThread::msleep(200); // into the trickle, which would last past the page deadline
        ::kill(static_cast<pid_t>(tool.processId()), stopSignal);
        ASSERT_TRUE(tool.waitForFinished(10000));
        output += QString::fromUtf8(tool.readAll());
        EXPECT_EQ(tool.exitCode(), 130) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("書き込んだページ: 0、")))
            << output.toStdString();
        EXPECT_TRUE(QDir(HtmlFolder(m_folder.path())).isEmpty());
    }
}

// A store that cannot be written is no success: the summary counts the failed writes and names
// the first with its reason.
TEST_F(HarvestToolTest, FailedWritesAreCountedAndTheFirstIsNamed) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    QFile plain(HtmlFolder(m_folder.path()));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const ToolRun run = Run();
    EXPECT_EQ(run.exitCode, 1);
    // Yesterday, today and tomorrow are offered, four bands each.
    EXPECT_TRUE(
        run.output.contains(QStringLiteral("書き込んだページ: 0、既にあって飛ばしたページ: 0、"
                                           "番組表のないページ: 96、取得の失敗: 0、"
                                           "書き込みの失敗: 12、")))
        << run.output.toStdString();
    const QRegularExpression named(
        QStringLiteral("dravolin-harvest: ") +
        QRegularExpression::escape(HtmlFolder(m_folder.path())) +
        QStringLiteral("/\\S+ に書き込めません: フォルダではありません"));
    EXPECT_TRUE(run.output.contains(named)) << run.output.toStdString();
}

// The command line is answered in Japanese too, Qt's parser messages included; a refusal keeps
// the parser's exit code.
TEST_F(HarvestToolTest, CommandLineIsAnsweredInJapanese) {
    struct ArgumentCase {
        QStringList arguments;
        int exitCode;
        const char* said;
    };
    const ArgumentCase cases[] = {
        {{QStringLiteral("--help")}, 0, "使い方: dravolin-harvest [--folder フォルダ]"},
        {{QStringLiteral("-h")}, 0, "  -v, --version      版を表示します"},
        {{QStringLiteral("--frobnicate")},
         1,
         "dravolin-harvest: そのオプションはありません: frobnicate"},
        {{QStringLiteral("--folder")}, 1, "--folder のあとにフォルダを指定してください"},
        {{QStringLiteral("--help=1")}, 1, "dravolin-harvest: '--help' の後が予期せぬ値です。"},
        {{QStringLiteral("--folder"), m_folder.path() + QStringLiteral("/none")},
         2,
         "dravolin-harvest: フォルダがありません: "},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral(DRAVOLIN_HARVEST_TOOL), c.arguments);
        ASSERT_TRUE(tool.waitForFinished(30000));
        const QString output = QString::fromUtf8(tool.readAll());
        EXPECT_EQ(tool.exitCode(), c.exitCode) << output.toStdString();
        EXPECT_TRUE(output.contains(QString::fromUtf8(c.said))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("Usage")) ||
                     output.contains(QStringLiteral("option")))
            << output.toStdString();
    }
    EXPECT_EQ(m_service->Requests(), 0U);
}

} // namespace
