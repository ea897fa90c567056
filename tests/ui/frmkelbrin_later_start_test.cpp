// Later starts on the folder the window holds: the real harvest tool hands its harvest to the
// real window (offscreen) and prints what the window did; a second window start brings this
// one to the front.
#include "platform/instance_channel.h"
#include "sample_service.h"
#include "ui/window_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <thread>

namespace {

constexpr RegionNumber kTokyo = 8;
const QDate kToday(2003, 11, 13);

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class KelbrinLaterStart : public WindowFixture {
protected:
    // The sample service's listings stand at the window's today unless given another.
    void StartService(QDate today = kToday) {
        sample::ServiceOptions options;
        options.today = today;
        options.horizonDays = 0;
        m_service = std::make_unique<sample::ListingService>(options);
        ASSERT_TRUE(m_service->Start());
        Store("Url", "listing", m_service->BaseUrl());
    }

    // The window as the program wires it: holding the lock, listening for later starts.
    void OpenListening(RegionNumber region) {
        StorePast("place", region);
        StorePast("windowstate", 0);
        OpenAndShow();
        ASSERT_EQ(m_lock.TryAcquire(), InstanceLock::Result::Acquired);
        m_server = std::make_unique<InstanceServer>(Folder());
        QObject::connect(m_server.get(), &InstanceServer::Asked, &Window(),
                         [this](InstanceConnection* connection, const QJsonObject& message) {
                             Window().AnswerLaterStart(connection, message);
                         });
        ASSERT_TRUE(m_server->Listen());
    }

    void StartProgram(QProcess& process, const char* program, const QStringList& arguments) {
        process.start(QString::fromUtf8(program), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Keeps the window's event loop running (the harvest it takes runs inside it) until the
    // process ends, for at most two minutes.
    static ToolRun WaitServing(QProcess& process) {
        QElapsedTimer waited;
        waited.start();
        QString out;
        QString err;
        while (process.state() != QProcess::NotRunning && waited.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            out += QString::fromUtf8(process.readAllStandardOutput());
            err += QString::fromUtf8(process.readAllStandardError());
        }
        EXPECT_EQ(process.state(), QProcess::NotRunning);
        out += QString::fromUtf8(process.readAllStandardOutput());
        err += QString::fromUtf8(process.readAllStandardError());
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, out, err};
    }

    ToolRun RunTool(const QStringList& options = {}) {
        QProcess tool;
        StartProgram(tool, DRAVOLIN_HARVEST_TOOL,
                     QStringList{QStringLiteral("--folder"), Folder()} + options);
        return WaitServing(tool);
    }

    QStringList ListingFiles() const {
        return QDir(Folder() + QStringLiteral("/html")).entryList(QDir::Files, QDir::Name);
    }

    InstanceLock m_lock{m_folder.path(), InstanceLock::Role::Window};
    std::unique_ptr<InstanceServer> m_server;
    std::unique_ptr<sample::ListingService> m_service;
};

// An idle window runs the harvest as its button would; the tool prints the status lines and
// the summary, and exits as it would have after its own harvest.
TEST_F(KelbrinLaterStart, AnIdleWindowTakesTheHarvestAndTheToolPrintsIt) {
    StartService();
    OpenListening(kTokyo);
    const ToolRun run = RunTool();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral(" 2003/11/12の東京 VHF を調査中")))
        << run.out.left(400).toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("の東京 Radio を編集中")));
    // Yesterday and today, four bands: what the window wrote, and what the tool says.
    EXPECT_EQ(ListingFiles().size(), 8);
    EXPECT_TRUE(
        run.out.contains(QStringLiteral("書き込んだページ: 8、既にあって飛ばしたページ: 0")))
        << run.out.right(400).toStdString();
    EXPECT_EQ(Button("Command1")->text(), QStringLiteral("取込む"));
    EXPECT_FALSE((QApplication::overrideCursor() != nullptr));

    // The JSON summary too, from the window's own harvest of the stored pages.
    const ToolRun json = RunTool({QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(json.out.toUtf8()).object();
    const QJsonArray regions = summary.value(QStringLiteral("regions")).toArray();
    ASSERT_EQ(regions.size(), 1) << json.out.toStdString();
    // Today's pages are asked again and found unchanged; yesterday's are skipped.
    EXPECT_EQ(regions.at(0).toObject().value(QStringLiteral("pagesSkipped")).toInt(), 4);
    EXPECT_EQ(regions.at(0).toObject().value(QStringLiteral("pagesUnchanged")).toInt(), 4);
    EXPECT_EQ(summary.value(QStringLiteral("exitCode")).toInt(), 0);
}

// With watch words saved, the tool prints their new hits after the summary whoever ran the
// harvest: after a hand-over just what it prints after a harvest of its own of the same pages.
TEST_F(KelbrinLaterStart, TheWatchWordsNewHitsFollowTheSummaryAsAfterItsOwnHarvest) {
    // The tool harvesting by itself goes by the system's clock: so does the window here.
    const SystemClock system;
    m_clock.Set(system.Now());
    StartService(system.Today());
    Store("Watch", "word-0", Text("ドキュメンタリー"));
    Store("Watch", "word-1", Text("どこにもない番組名"));
    OpenListening(kTokyo);
    // The same settings in a folder no window holds: there the tool harvests itself.
    QTemporaryDir alone;
    ASSERT_TRUE(alone.isValid());
    ASSERT_TRUE(QDir(alone.path()).mkdir(QStringLiteral("html")));
    ASSERT_TRUE(QDir(alone.path()).mkdir(QStringLiteral("image")));
    ASSERT_TRUE(QFile::copy(m_ini.IniFilePath(), alone.path() + QStringLiteral("/iniKLB.ini")));

    const ToolRun handed = RunTool();
    ASSERT_EQ(handed.exitCode, 0) << handed.err.toStdString();
    QProcess own;
    StartProgram(own, DRAVOLIN_HARVEST_TOOL, {QStringLiteral("--folder"), alone.path()});
    const ToolRun itself = WaitServing(own);
    ASSERT_EQ(itself.exitCode, 0) << itself.err.toStdString();

    const auto watchLines = [](const QString& out) {
        const qsizetype at = out.indexOf(Text("見張り語の新しい番組: "));
        return at < 0 ? QString() : out.mid(at);
    };
    const QString told = watchLines(handed.out);
    EXPECT_EQ(told, watchLines(itself.out)) << itself.out.right(600).toStdString();
    const QRegularExpressionMatch count =
        QRegularExpression(Text("^見張り語の新しい番組: (\\d+)件\n")).match(told);
    ASSERT_TRUE(count.hasMatch()) << handed.out.right(600).toStdString();
    EXPECT_GT(count.captured(1).toInt(), 0);
    EXPECT_TRUE(told.contains(Text("「ドキュメンタリー」: ")));
    EXPECT_FALSE(told.contains(Text("どこにもない番組名"))) << "a word without hits is left out";
    EXPECT_TRUE(handed.out.indexOf(QStringLiteral("書き込んだページ: 8")) <
                handed.out.indexOf(told))
        << "after the summary";

    // The JSON summary carries them too; a harvest that wrote nothing anew has none.
    const ToolRun json = RunTool({QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(json.out.toUtf8()).object();
    ASSERT_TRUE(summary.value(QStringLiteral("watch")).isArray()) << json.out.toStdString();
    EXPECT_TRUE(summary.value(QStringLiteral("watch")).toArray().isEmpty());
}

// A harvest already running is not started again: the tool hears the rest of it.
TEST_F(KelbrinLaterStart, ARunningHarvestIsFollowedToItsEnd) {
    StartService();
    m_service->SetLatencyMs(5);
    OpenListening(kTokyo);
    QProcess tool;
    // The tool starts from inside the harvest, which the click below runs to its end.
    QTimer::singleShot(0, &Window(), [this, &tool] {
        StartProgram(tool, DRAVOLIN_HARVEST_TOOL, {QStringLiteral("--folder"), Folder()});
    });
    Button("Command1")->click();
    const ToolRun run = WaitServing(tool);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ListingFiles().size(), 8);
    EXPECT_TRUE(run.out.contains(QStringLiteral("書き込んだページ: 8、")))
        << run.out.right(400).toStdString();
}

// A stop signal to the tool stops the harvest it handed over, as 中止 would: the page in hand
// is finished, the summary printed, and the tool dies of that signal.
TEST_F(KelbrinLaterStart, AStopSignalToTheToolStopsTheHarvestItHandedOver) {
    StartService();
    m_service->SetLatencyMs(20);
    OpenListening(kTokyo);
    QProcess tool;
    StartProgram(tool, DRAVOLIN_HARVEST_TOOL, {QStringLiteral("--folder"), Folder()});
    // The window's harvest runs inside the event loop: the signal is sent from a timer there, as
    // soon as the tool has printed its first status line.
    QString out;
    bool signalled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&tool, &out, &signalled] {
        out += QString::fromUtf8(tool.readAllStandardOutput());
        if (!signalled && out.contains(QStringLiteral("を調査中")) &&
            tool.state() == QProcess::Running && tool.processId() > 0) {
            signalled = true;
            ::kill(static_cast<pid_t>(tool.processId()), SIGTERM);
        }
    });
    watch.start(5);
    ToolRun run = WaitServing(tool);
    watch.stop();
    run.out.prepend(out);
    ASSERT_TRUE(signalled);
    EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(tool.exitCode(), SIGTERM); // the signal, on a crash
    EXPECT_TRUE(run.out.contains(QStringLiteral("書き込んだページ: "))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("途中で中止しました"))) << run.err.toStdString();
    EXPECT_FALSE((QApplication::overrideCursor() != nullptr));
    EXPECT_LT(ListingFiles().size(), 8);
}

// Only a window that cannot take it now makes the tool say "busy"; one without a region makes
// it say so; neither runs a harvest.
TEST_F(KelbrinLaterStart, ADialogOpenOrNoRegionIsRefusedWithItsOwnCode) {
    StartService();
    OpenListening(kTokyo);
    QDialog dialog(&Window());
    dialog.setModal(true);
    dialog.show();
    const ToolRun busy = RunTool();
    dialog.hide();
    EXPECT_EQ(busy.exitCode, 3);
    EXPECT_TRUE(busy.err.contains(QStringLiteral("ダイアログを開いているため")))
        << busy.err.toStdString();
    EXPECT_TRUE(busy.out.isEmpty());

    Window().DisableControls(); // as an export or import holds it
    const ToolRun locked = RunTool();
    Window().EnableControls();
    EXPECT_EQ(locked.exitCode, 3);
    EXPECT_EQ(m_service->Requests(), 0u);
    EXPECT_TRUE(ListingFiles().isEmpty());
}

TEST_F(KelbrinLaterStart, AWindowWithoutARegionRefusesWithTheNoRegionCode) {
    StartService();
    OpenListening(0);
    const ToolRun run = RunTool();
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(run.err.contains(QStringLiteral("まず地域を指定してください")));
    EXPECT_EQ(m_service->Requests(), 0u);
}

// A second start of the program on the same folder brings this window to the front and ends
// with 0, leaving this one running; without a display of its own too, for it meets the lock
// before anything needs one.
struct SecondStartRow {
    const char* name;
    bool display; // the second start has a platform to draw on
};

class KelbrinSecondStart : public KelbrinLaterStart,
                           public ::testing::WithParamInterface<SecondStartRow> {};

TEST_P(KelbrinSecondStart, RaisesTheRunningWindowAndEnds) {
    StartService();
    OpenListening(kTokyo);
    Window().showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Window().isMinimized());
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (GetParam().display) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
            environment.remove(QString::fromLatin1(name));
        }
    }
    second.setProcessEnvironment(environment);
    StartProgram(second, DRAVOLIN_WINDOW, {QStringLiteral("--folder"), Folder()});
    const ToolRun run = WaitServing(second);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(Window().isMinimized());
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(Window().Raises(), 1);
}

INSTANTIATE_TEST_SUITE_P(Starts, KelbrinSecondStart,
                         ::testing::Values(SecondStartRow{"WithADisplay", true},
                                           SecondStartRow{"WithoutADisplay", false}),
                         RowName());

// Asks to raise that come in a burst raise the window once; one after the interval again.
TEST_F(KelbrinLaterStart, RaiseAsksInABurstRaiseOnce) {
    OpenListening(kTokyo);
    std::atomic<int> answered = 0;
    const auto ask = [this, &answered](int times) {
        std::thread caller([this, &answered, times] {
            for (int i = 0; i < times; ++i) {
                InstanceClient client;
                if (client.Connect(Folder(), 5000) &&
                    client.Send({{QStringLiteral("ask"), QStringLiteral("raise")}}, 5000) &&
                    client.Receive(5000)) {
                    ++answered;
                }
            }
        });
        while (caller.joinable() && answered < times) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        caller.join();
    };
    ask(20);
    EXPECT_EQ(answered, 20);
    EXPECT_EQ(Window().Raises(), 1);
    m_clock.Set(m_clock.Now().addMSecs(199));
    answered = 0;
    ask(1);
    EXPECT_EQ(Window().Raises(), 1);
    m_clock.Set(m_clock.Now().addMSecs(1));
    answered = 0;
    ask(1);
    EXPECT_EQ(Window().Raises(), 2);
}

} // namespace
