// The headless harvest run as a program on a temporary program folder.
#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "harvest/harvest_exit.h"
#include "harvest/harvest_tool_fixture.h"
#include "harvest/region_harvest.h"
#include "platform/instance_lock.h"
#include "sample_service.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    QString output; // standard output, then standard error
    QString out;
    QString err;
};

class HarvestToolTest : public HarvestToolFixture {
protected:
    void SetUp() override { StartService(TodaysListings()); }

    ToolRun Run(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                const QStringList& options = {}) const {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(DRAVOLIN_HARVEST_TOOL),
                   QStringList{QStringLiteral("--folder"), m_folder.path()} + options);
        EXPECT_TRUE(tool.waitForFinished(120000));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, out + err, out,
                err};
    }

    // The tool run on the folder under strace with options (which calls, how shown): its exit
    // code, its output and strace's lines. traced is false where strace may not trace (no
    // ptrace here); a missing strace fails the test.
    struct TracedRun {
        bool traced = false;
        int exitCode = -1;
        QString output;
        QStringList lines;
    };
    TracedRun RunTraced(const QStringList& options) const {
        TracedRun run;
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
            ADD_FAILURE() << "strace is missing: scripts/setup installs it";
            return run;
        }
        const QString trace = m_folder.filePath(QStringLiteral("strace.txt"));
        QProcess traced;
        traced.setProcessChannelMode(QProcess::MergedChannels);
        traced.start(
            QStringLiteral("strace"),
            QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace} +
                options +
                QStringList{QStringLiteral(DRAVOLIN_HARVEST_TOOL), QStringLiteral("--folder"),
                            m_folder.path()});
        EXPECT_TRUE(traced.waitForFinished(120000));
        run.output = QString::fromUtf8(traced.readAll());
        run.traced = !run.output.contains(QStringLiteral("ptrace"));
        run.exitCode = traced.exitStatus() == QProcess::NormalExit ? traced.exitCode() : -1;
        run.lines = QString::fromUtf8(ReadAll(trace)).split(u'\n', Qt::SkipEmptyParts);
        return run;
    }

    modIniFile m_ini{m_folder.path()};
};

TEST_F(HarvestToolTest, HarvestsTheChosenRegionsAndSaysWhatItDid) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    m_ini.WriteIniText(QStringLiteral("Ken"), QStringLiteral("nawa"), QStringLiteral("True"));
    const ToolRun run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Yesterday, today and tomorrow, four bands, two regions; the folders are made as start-up
    // makes them. Each walk ends after two dates without a page.
    EXPECT_EQ(QDir(HtmlFolder(m_folder.path())).entryList(QDir::Files).size(), 24);
    EXPECT_FALSE(QDir(ImageFolder(m_folder.path())).isEmpty());
    EXPECT_TRUE(run.output.contains(QStringLiteral("の沖縄 Radio を編集中")));
    EXPECT_TRUE(
        run.output.contains(QStringLiteral("書き込んだページ: 24、既にあって飛ばしたページ: 0、"
                                           "番組表のないページ: 16、形式不明: 0、取得の失敗: 0")))
        << run.output.toStdString();

    // A second run finds every offered page stored; today and tomorrow are asked again, and the
    // service says they are as they were.
    const ToolRun again = Run();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(
        again.output.contains(QStringLiteral("書き込んだページ: 0、既にあって飛ばしたページ: 8")))
        << again.output.toStdString();
    EXPECT_TRUE(
        again.output.contains(QStringLiteral("変わらなかったページ: 16、変わった番組表: 0")))
        << again.output.toStdString();
}

// The flushes a harvest asks of the disk, as strace sees them around the tool: the listings and
// pictures of a region reach it with one flush of the file system at the region's end, not one a
// file; only the region's two records are flushed on their own (the index keeps its own way).
TEST_F(HarvestToolTest, EachRegionsFilesReachTheDiskWithOneFlush) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    m_ini.WriteIniText(QStringLiteral("Ken"), QStringLiteral("nawa"), QStringLiteral("True"));
    const TracedRun run = RunTraced({QStringLiteral("-y"), QStringLiteral("-e"),
                                     QStringLiteral("trace=fsync,fdatasync,syncfs")});
    if (!run.traced) {
        GTEST_SKIP() << "no ptrace here: " << run.output.toStdString();
    }
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    ASSERT_EQ(QDir(HtmlFolder(m_folder.path())).entryList(QDir::Files).size(), 24);
    // "PID fdatasync(5</folder/image/#1234>) = 0": the call and the file, by the folder it is in.
    QMap<QString, int> flushes;
    const QString text = run.lines.join(u'\n');
    for (const QString& line : run.lines) {
        const QString call = line.simplified().section(u' ', 1).section(u'(', 0, 0);
        const QString path = line.section(u'<', 1).section(u'>', 0, 0);
        // The index's database and its folder (SQLite's own flushes), and the lock's note.
        if (call != u"syncfs" &&
            (path.contains(QStringLiteral("index.sqlite")) || path == m_folder.path() ||
             path.endsWith(QStringLiteral(".lock")))) {
            continue;
        }
        const QString folder = QFileInfo(path).dir().absolutePath() == m_folder.path()
                                   ? QStringLiteral("top")
                                   : QFileInfo(path).dir().dirName();
        ++flushes[call + u' ' + (call == u"syncfs" ? QString() : folder)];
    }
    // Two records a region in image/, and the settings' own write in the folder.
    const QMap<QString, int> expected = {{QStringLiteral("syncfs "), 2},
                                         {QStringLiteral("fdatasync image"), 4},
                                         {QStringLiteral("fdatasync top"), 1}};
    for (auto it = flushes.constBegin(); it != flushes.constEnd(); ++it) {
        EXPECT_LE(it.value(), expected.value(it.key())) << it.key().toStdString() << "\n"
                                                        << text.toStdString();
    }
    EXPECT_EQ(flushes.value(QStringLiteral("syncfs ")), 2) << text.toStdString();
}

// Whether a listing is stored is learnt from one listing of html/: the walk and its look-ahead
// ask no path of a slot that has no file (the dates past the service's horizon among them), as
// strace sees the tool's calls.
TEST_F(HarvestToolTest, SlotsWithoutAFileAreNeverLookedUpByName) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    // A second harvest too: then most slots are stored, and the walk still asks no name.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const TracedRun run = RunTraced(
            {QStringLiteral("-e"),
             QStringLiteral("trace=access,faccessat,faccessat2,stat,lstat,newfstatat,statx")});
        if (!run.traced) {
            GTEST_SKIP() << "no ptrace here: " << run.output.toStdString();
        }
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        const QString html = HtmlFolder(m_folder.path()) + u'/';
        const QStringList stored = QDir(html).entryList(QDir::Files);
        ASSERT_EQ(stored.size(), 12);
        QStringList asked;
        for (const QString& line : run.lines) {
            const QString path = line.section(u'"', 1, 1);
            if (path.startsWith(html) && !stored.contains(path.mid(html.size()))) {
                asked.append(path.mid(html.size()));
            }
        }
        EXPECT_TRUE(asked.isEmpty()) << asked.join(u' ').toStdString();
    }
}

// Pictures already in image/ are known from one listing of the folder and the record of origins,
// sealed with the folder's time when the last harvest's files reached the disk: none is looked up
// or read before it is asked for again. A picture replaced by other means since changes the folder,
// so each cached picture is then read once and the replaced one asked plainly and restored.
TEST_F(HarvestToolTest, CachedPicturesAreKnownFromOneListingOfTheFolder) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    // Every page is fetched again, so every run asks for the pictures of every page.
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("check3"), QStringLiteral("0"));
    const QString image = ImageFolder(m_folder.path());
    const auto pictures = [&image] {
        QStringList names = QDir(image).entryList(QDir::Files);
        names.removeIf([](const QString& name) { return name.startsWith(u'\''); });
        return names;
    };
    QString replaced;
    QByteArray good;
    struct Step {
        const char* name;
        std::function<void()> before;
        int looksEach; // calls naming one cached picture: a read, the writer's look at its name
        int readsEach; // of those, opens for reading
        bool oneReplaced;
    };
    const Step steps[] = {
        // The writer's one look at the name it puts a picture under.
        {"first harvest", [] {}, 1, 0, false},
        {"nothing changed", [] {}, 0, 0, false},
        {"one replaced",
         [&] {
             replaced = image + u'/' + pictures().constFirst();
             good = ReadAll(replaced);
             ASSERT_TRUE(QFile::remove(replaced));
             QFile file(replaced);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("not the picture");
         },
         2, 1, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        m_service->ResetCounters();
        const TracedRun run =
            RunTraced({QStringLiteral("-y"), QStringLiteral("-e"),
                       QStringLiteral("trace=open,openat,stat,lstat,newfstatat,statx,access,"
                                      "faccessat,faccessat2,readlink,readlinkat")});
        if (!run.traced) {
            GTEST_SKIP() << "no ptrace here: " << run.output.toStdString();
        }
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        const QStringList names = pictures();
        ASSERT_FALSE(names.isEmpty());
        QMap<QString, int> looks;
        QMap<QString, int> reads;
        int listings = 0;
        for (const QString& line : run.lines) {
            const QString path = line.section(u'"', 1, 1);
            if (path == image && line.contains(QStringLiteral("O_DIRECTORY"))) {
                ++listings;
            }
            const QString name = path.section(u'/', -1);
            if (path.startsWith(image + u'/') && names.contains(name)) {
                ++looks[name];
                if (line.contains(QStringLiteral("openat(")) &&
                    line.contains(QStringLiteral("O_RDONLY"))) {
                    ++reads[name];
                }
            }
        }
        // The start's sweep of temporaries, and the cache's one listing.
        EXPECT_LE(listings, 2);
        for (const QString& name : names) {
            EXPECT_LE(looks.value(name), step.looksEach) << name.toStdString();
            EXPECT_LE(reads.value(name), step.readsEach) << name.toStdString();
        }
        const auto count = static_cast<std::uint64_t>(names.size());
        EXPECT_EQ(m_service->PictureRequests(), count);
        // The near days' listings are asked conditionally too; the rest of the 304s are pictures'.
        const QRegularExpressionMatch pages =
            QRegularExpression(QStringLiteral("変わらなかったページ: (\\d+)")).match(run.output);
        ASSERT_TRUE(pages.hasMatch()) << run.output.toStdString();
        const std::uint64_t picturesUnchanged =
            m_service->NotModifiedAnswers() - pages.captured(1).toULongLong();
        const std::uint64_t expected = step.name == std::string_view("first harvest") ? 0
                                       : step.oneReplaced                             ? count - 1
                                                                                      : count;
        EXPECT_EQ(picturesUnchanged, expected);
        if (step.oneReplaced) {
            EXPECT_EQ(ReadAll(replaced), good);
        }
    }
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
    EXPECT_EQ(noRegion.exitCode, 5);
    EXPECT_TRUE(noRegion.err.contains(QStringLiteral("まず地域を指定してください")));
    EXPECT_TRUE(noRegion.out.isEmpty());
    EXPECT_EQ(m_service->Requests(), 0U);

    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    InstanceLock window(m_folder.path(), InstanceLock::Role::Window);
    ASSERT_EQ(window.TryAcquire(), InstanceLock::Result::Acquired);
    const ToolRun locked = Run();
    EXPECT_EQ(locked.exitCode, 3);
    EXPECT_TRUE(locked.err.contains(QStringLiteral("先に閉じてください")));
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
    EXPECT_TRUE(run.err.contains(ServiceSilentMessage(address))) << run.output.toStdString();
    EXPECT_TRUE(QDir(HtmlFolder(m_folder.path())).isEmpty());
}

// A redesigned site stores nothing and ends the run with its own code and a message naming the
// service and what was missing.
TEST_F(HarvestToolTest, AnUnknownLayoutEndsWithItsOwnCode) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    m_service->SetFault(sample::Fault::Redesigned);
    const ToolRun run = Run();
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_TRUE(run.output.contains(QStringLiteral("形式不明: 3、"))) << run.output.toStdString();
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("dravolin-harvest: ") +
                         LayoutUnknownMessage(m_service->BaseUrl(), EditReport{}.Missing())))
        << run.err.toStdString();
    EXPECT_TRUE(QDir(HtmlFolder(m_folder.path())).isEmpty());
}

// A settings file that cannot be read stops nothing and is left as it stands: a FIFO would have
// blocked the harvest in open().
TEST_F(HarvestToolTest, UnreadableSettingsAreSaidAndLeftAsTheyAre) {
    const QString settings = m_ini.IniFilePath();
    ASSERT_TRUE(QFile::remove(settings));
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    const ToolRun run = Run();
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.err.count(QString::fromUtf8(kUnreadableIniMessage)), 1)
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
// stop: the summary, then the tool dies of the same signal, so its parent sees a stop.
TEST_F(HarvestToolTest, AStopSignalDuringATrickleEndsByThatSignal) {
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
        // Into the trickle, which would last past the page deadline: its first byte is out.
        const std::uint64_t trickledBefore = m_service->TrickledBytes();
        for (int i = 0; i < 1000 && m_service->TrickledBytes() == trickledBefore; ++i) {
            QThread::msleep(10);
        }
        ASSERT_GT(m_service->TrickledBytes(), trickledBefore);
        ::kill(static_cast<pid_t>(tool.processId()), stopSignal);
        ASSERT_TRUE(tool.waitForFinished(10000));
        output += QString::fromUtf8(tool.readAll());
        EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit) << output.toStdString();
        EXPECT_EQ(tool.exitCode(), stopSignal) << output.toStdString(); // the signal, on a crash
        EXPECT_TRUE(output.contains(QStringLiteral("途中で中止しました")));
        EXPECT_TRUE(output.contains(QStringLiteral("書き込んだページ: 0、")))
            << output.toStdString();
        EXPECT_TRUE(QDir(HtmlFolder(m_folder.path())).isEmpty());
    }
}

// With four requests in flight at a service that takes seconds per answer, a stop signal ends the
// tool at once: it gives up every transfer, not only the one the walk waits for.
TEST_F(HarvestToolTest, AStopSignalEndsEveryTransferInFlight) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"), QStringLiteral("4"));
    constexpr int kLatencyMs = 10'000;
    m_service->SetLatencyMs(kLatencyMs);
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(DRAVOLIN_HARVEST_TOOL),
               {QStringLiteral("--folder"), m_folder.path()});
    ASSERT_TRUE(tool.waitForStarted(10000));
    for (int i = 0; i < 500 && m_service->Requests() < 4; ++i) {
        QThread::msleep(10);
    }
    ASSERT_EQ(m_service->Requests(), 4U);
    ::kill(static_cast<pid_t>(tool.processId()), SIGINT);
    ASSERT_TRUE(tool.waitForFinished(kLatencyMs));
    // The tool waited for none of the answers in flight: the service has answered no page yet.
    EXPECT_EQ(m_service->PageRequests(), 0U);
    EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(tool.exitCode(), SIGINT);
    EXPECT_EQ(m_service->Requests(), 4U);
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
    // Yesterday, today and tomorrow are offered, four bands each; two dates without a page end
    // the walk.
    EXPECT_TRUE(
        run.output.contains(QStringLiteral("書き込んだページ: 0、既にあって飛ばしたページ: 0、"
                                           "番組表のないページ: 8、形式不明: 0、取得の失敗: 0、"
                                           "書き込みの失敗: 12、")))
        << run.output.toStdString();
    const QRegularExpression named(
        QStringLiteral("dravolin-harvest: ") +
        QRegularExpression::escape(HtmlFolder(m_folder.path())) +
        QStringLiteral("/\\S+ に書き込めません: フォルダではありません"));
    EXPECT_TRUE(run.err.contains(named)) << run.output.toStdString();
}

// The command line is answered in Japanese too, Qt's parser messages included. A refusal is a
// usage error as grep's: exit 2, the reason and the usage on stderr, nothing on stdout.
TEST_F(HarvestToolTest, CommandLineIsAnsweredInJapanese) {
    struct ArgumentCase {
        QStringList arguments;
        int exitCode;
        const char* said;
        bool onStdout;
    };
    const ArgumentCase cases[] = {
        {{QStringLiteral("--help")}, 0, "使い方: dravolin-harvest [--folder フォルダ]", true},
        {{QStringLiteral("-h")}, 0, "  -V, --version      版を表示します", true},
        {{QStringLiteral("--version")},
         0,
         "dravolin-harvest (Dravolin) " DRAVOLIN_VERSION "\nCopyright (C) ",
         true},
        {{QStringLiteral("-V")}, 0, "dravolin-harvest (Dravolin) " DRAVOLIN_VERSION "\n", true},
        {{QStringLiteral("-v")}, 0, "dravolin-harvest (Dravolin) " DRAVOLIN_VERSION "\n", true},
        {{QStringLiteral("--frobnicate")},
         2,
         "dravolin-harvest: そのオプションはありません: --frobnicate",
         false},
        {{QStringLiteral("--folder")}, 2, "--folder のあとにフォルダを指定してください", false},
        {{QStringLiteral("--help=1")},
         2,
         "dravolin-harvest: '--help' の後が予期せぬ値です。",
         false},
        // A folder given without --folder must not harvest the default store instead.
        {{m_folder.path()}, 2, "dravolin-harvest: 余分な引数があります: ", false},
        {{QStringLiteral("--folder"), m_folder.path(), QStringLiteral("extra")},
         2,
         "余分な引数があります: extra",
         false},
        {{QStringLiteral("--quiet"), QStringLiteral("--json")}, 2, "同時に指定できません", false},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(DRAVOLIN_HARVEST_TOOL), c.arguments);
        ASSERT_TRUE(tool.waitForFinished(30000));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        EXPECT_EQ(tool.exitCode(), c.exitCode) << QString(out + err).toStdString();
        EXPECT_TRUE((c.onStdout ? out : err).contains(QString::fromUtf8(c.said)))
            << QString(out + err).toStdString();
        if (c.onStdout) {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        } else {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("使い方: dravolin-harvest")))
                << err.toStdString();
        }
        EXPECT_FALSE(QString(out + err).contains(QStringLiteral("Usage")) ||
                     QString(out + err).contains(QStringLiteral("option")))
            << QString(out + err).toStdString();
    }
    EXPECT_EQ(m_service->Requests(), 0U);
}

// One outcome, one code: every code the tool can give here, each from the smallest situation
// that leads to it. With --json each outcome but a refused command line prints its one JSON
// object, the watch hits always among its keys.
TEST_F(HarvestToolTest, EachOutcomeHasItsOwnExitCode) {
    struct OutcomeCase {
        const char* outcome;
        HarvestExit expected;
        std::function<void()> prepare;
        const char* option;
    };
    const auto chooseTokyo = [this] {
        m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    };
    std::unique_ptr<InstanceLock> held;
    const OutcomeCase cases[] = {
        {"every page had", HarvestExit::AllHad, chooseTokyo, nullptr},
        {"a listing cannot be written", HarvestExit::SomeFailed,
         [this, &chooseTokyo] {
             chooseTokyo();
             QFile plain(HtmlFolder(m_folder.path()));
             ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
         },
         nullptr},
        {"an unknown option", HarvestExit::Usage, chooseTokyo, "--frobnicate"},
        {"another harvest holds the folder", HarvestExit::Busy,
         [this, &chooseTokyo, &held] {
             chooseTokyo();
             held = std::make_unique<InstanceLock>(m_folder.path(), InstanceLock::Role::Harvest);
             ASSERT_EQ(held->TryAcquire(), InstanceLock::Result::Acquired);
         },
         nullptr},
        {"no such folder", HarvestExit::FolderUnusable,
         [this] { QDir(m_folder.path()).removeRecursively(); }, nullptr},
        {"no region chosen", HarvestExit::NoRegion, [] {}, nullptr},
        {"the service does not answer", HarvestExit::ServiceSilent,
         [this, &chooseTokyo] {
             chooseTokyo();
             m_service->Stop();
         },
         nullptr},
        {"the pages' layout is unknown", HarvestExit::LayoutUnknown,
         [this, &chooseTokyo] {
             chooseTokyo();
             m_service->SetFault(sample::Fault::Redesigned);
         },
         nullptr},
        {"the service asks to wait too long", HarvestExit::WaitTooLong,
         [this, &chooseTokyo] {
             chooseTokyo();
             m_service->AskToWait(1, "600");
         },
         nullptr},
    };
    for (const bool json : {false, true}) {
        for (const OutcomeCase& c : cases) {
            SCOPED_TRACE(std::string(c.outcome) + (json ? " --json" : ""));
            // Each case from an empty program folder and a fresh service.
            held.reset();
            QDir(m_folder.path()).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(m_folder.path()));
            StartService(TodaysListings());
            c.prepare();
            QStringList arguments;
            if (c.option != nullptr) {
                arguments.append(QString::fromLatin1(c.option));
            }
            if (json) {
                arguments.append(QStringLiteral("--json"));
            }
            const ToolRun run = Run(QProcessEnvironment::systemEnvironment(), arguments);
            EXPECT_EQ(run.exitCode, ExitCode(c.expected)) << run.output.toStdString();
            if (!json || c.expected == HarvestExit::Usage) {
                continue;
            }
            EXPECT_EQ(run.out.count(u'\n'), 1) << run.out.toStdString();
            const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
            EXPECT_EQ(object.value(QStringLiteral("exitCode")).toInt(-1), ExitCode(c.expected))
                << run.out.toStdString();
            EXPECT_TRUE(object.value(QStringLiteral("watch")).isArray()) << run.out.toStdString();
            EXPECT_TRUE(object.value(QStringLiteral("regions")).isArray());
            EXPECT_FALSE(run.err.isEmpty() && c.expected != HarvestExit::AllHad)
                << "the reason is said on stderr too";
        }
    }
}

// --quiet leaves the summary alone on stdout; --json gives one JSON summary, region by region.
TEST_F(HarvestToolTest, QuietAndJsonSummaries) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    m_ini.WriteIniText(QStringLiteral("Ken"), QStringLiteral("nawa"), QStringLiteral("True"));
    const ToolRun quiet = Run(QProcessEnvironment::systemEnvironment(), {QStringLiteral("-q")});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out.count(u'\n'), 1) << quiet.out.toStdString();
    EXPECT_TRUE(quiet.out.startsWith(QStringLiteral("書き込んだページ: 24、")));
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();

    // The second run finds one of Tokyo's pages stored; a picture folder that cannot be written
    // makes every picture fail, and each region's row names its own first failure.
    QDir(HtmlFolder(m_folder.path())).removeRecursively();
    QDir(ImageFolder(m_folder.path())).removeRecursively();
    QDir().mkpath(HtmlFolder(m_folder.path()));
    // Yesterday's: the near days from today on would be asked again.
    const QString tokyoYesterday = QStringLiteral("108") +
                                   SystemClock().Today().addDays(-1).toString(u"yyyyMMdd") +
                                   QStringLiteral(".htm");
    ASSERT_TRUE(WriteFileAtomically(ListingPath(m_folder.path(), tokyoYesterday), "stored"));
    QFile plain(ImageFolder(m_folder.path()));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const ToolRun json = Run(QProcessEnvironment::systemEnvironment(), {QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 1) << json.output.toStdString();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    EXPECT_EQ(json.out.count(u'\n'), 1);
    const QJsonObject summary = document.object();
    EXPECT_EQ(summary.value(QStringLiteral("exitCode")).toInt(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("ending")).toString(), QStringLiteral("completed"));
    EXPECT_GE(summary.value(QStringLiteral("durationSeconds")).toDouble(), 0.0);
    const QJsonArray regions = summary.value(QStringLiteral("regions")).toArray();
    ASSERT_EQ(regions.size(), 2);
    const QJsonObject tokyo = regions.at(0).toObject();
    const QJsonObject okinawa = regions.at(1).toObject();
    EXPECT_EQ(tokyo.value(QStringLiteral("region")).toInt(), 8);
    EXPECT_EQ(tokyo.value(QStringLiteral("name")).toString(), QStringLiteral("東京"));
    EXPECT_EQ(tokyo.value(QStringLiteral("pagesWritten")).toInt(), 11);
    EXPECT_EQ(tokyo.value(QStringLiteral("pagesSkipped")).toInt(), 1);
    EXPECT_EQ(tokyo.value(QStringLiteral("pagesFailed")).toInt(), 0);
    // Two dates without a page after today + 1 end the walk.
    EXPECT_EQ(tokyo.value(QStringLiteral("pagesVisited")).toInt(), 20);
    EXPECT_EQ(okinawa.value(QStringLiteral("region")).toInt(), 47);
    EXPECT_EQ(okinawa.value(QStringLiteral("pagesWritten")).toInt(), 12);
    EXPECT_EQ(okinawa.value(QStringLiteral("pictures")).toInt(), 0);
    // Each row names the page at whose pictures its region first failed.
    EXPECT_TRUE(
        tokyo.value(QStringLiteral("firstFailure")).toString().contains(QStringLiteral("の東京")))
        << json.out.toStdString();
    EXPECT_TRUE(
        okinawa.value(QStringLiteral("firstFailure")).toString().contains(QStringLiteral("の沖縄")))
        << json.out.toStdString();
    EXPECT_GT(okinawa.value(QStringLiteral("picturesFailed")).toInt(), 0);
    EXPECT_FALSE(json.out.contains(QStringLiteral("を調査中")));
}

// On a terminal the status lines give way to one line that rewrites itself.
TEST_F(HarvestToolTest, OnATerminalOneProgressLineRewritesItself) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    QProcess tool;
    tool.setStandardOutputFile(terminal);
    tool.start(QStringLiteral(DRAVOLIN_HARVEST_TOOL),
               {QStringLiteral("--folder"), m_folder.path()});
    ASSERT_TRUE(tool.waitForStarted(10000));
    // Read the terminal until the tool has ended and nothing more comes, for at most a minute.
    QByteArray shown;
    QElapsedTimer waited;
    waited.start();
    bool ended = false;
    while (waited.elapsed() < 60000) {
        pollfd poll{master, POLLIN, 0};
        if (::poll(&poll, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) {
                shown.append(buffer, got);
                continue;
            }
        }
        if (ended) {
            break;
        }
        ended = tool.waitForFinished(0) || tool.state() == QProcess::NotRunning;
    }
    ::close(master);
    ASSERT_TRUE(ended);
    EXPECT_EQ(tool.exitCode(), 0);
    const QString text = QString::fromUtf8(shown);
    EXPECT_TRUE(text.contains(QStringLiteral("\r地域 1/1 ページ 108/108")))
        << text.right(600).toStdString();
    // The line is rewritten, never continued: the summary is the only full line.
    const QString lastLine = text.section(QStringLiteral("\r\x1b[K"), -1);
    EXPECT_TRUE(lastLine.startsWith(QStringLiteral("書き込んだページ: 12、")))
        << lastLine.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("を調査中\n")), 0);
}

} // namespace
