// The first window under a real X server and window manager (Xvfb and openbox), run as the
// program: maximized whenever "windowstate" says so, also when start-up boxes came first.
#include "platform/instance_channel.h"
#include "ui/index_probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

constexpr int kWaitMs = 60000;

QString Tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// A program that is ended (and waited for) when the test ends.
struct Running {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Running() {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
};

class WindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
            ASSERT_FALSE(Tool(tool).isEmpty()) << tool << " (scripts/setup installs it)";
        }
        ASSERT_TRUE(m_home.isValid());
        // The server picks a free display and names it on its standard output.
        m_server.process->start(Tool("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("1600x1000x24"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        while (!number.contains('\n') && waited.elapsed() < kWaitMs &&
               m_server.process->waitForReadyRead(1000)) {
            number += m_server.process->readAllStandardOutput();
        }
        ASSERT_TRUE(number.contains('\n')) << "Xvfb named no display";
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), m_display);
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const char* name :
             {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            m_environment.remove(QString::fromLatin1(name));
        }
        m_manager.process->setProcessEnvironment(m_environment);
        m_manager.process->setProcessChannelMode(QProcess::MergedChannels);
        m_manager.process->start(Tool("openbox"), {});
        QString lastAnswer;
        ASSERT_TRUE(WaitUntil([this, &lastAnswer] {
            lastAnswer =
                Ask("xprop", {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            return lastAnswer.contains(QStringLiteral("window id"));
        })) << "openbox did not take the screen "
            << m_display.toStdString() << "; xprop said: " << lastAnswer.toStdString()
            << "; openbox "
            << (m_manager.process->state() == QProcess::NotRunning
                    ? "ended with " + std::to_string(m_manager.process->exitCode())
                    : std::string("still runs"))
            << ", said: " << m_manager.process->readAll().toStdString() << "; Xvfb "
            << (m_server.process->state() == QProcess::NotRunning ? "ended" : "still runs");
    }

    QString Ask(const char* tool, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(Tool(tool), arguments);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    template <typename Condition> bool WaitUntil(Condition condition) {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > kWaitMs) {
                return false;
            }
            QThread::msleep(100);
        }
        return true;
    }
    // The windows the manager manages, in the order it took them.
    QStringList Clients() {
        const QString list =
            Ask("xprop", {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
        const qsizetype hash = list.indexOf(u'#');
        if (hash < 0) {
            return {};
        }
        // An empty list still reads "window id # " and a line end: no client, not one unnamed.
        QStringList clients;
        for (const QString& part : list.mid(hash + 1).split(u',')) {
            if (const QString client = part.trimmed(); !client.isEmpty()) {
                clients.append(client);
            }
        }
        return clients;
    }
    QString StateOf(const QString& window) {
        return Ask("xprop", {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")});
    }

    QTemporaryDir m_home;
    Running m_server;
    Running m_manager;
    QString m_display;
    QProcessEnvironment m_environment;
};

struct FirstStart {
    const char* name;
    const char* settings; // what iniKLB.ini holds before the start
    int boxes;            // at least this many boxes and dialogs come before the window stands
};

TEST_F(WindowManager, TheFirstWindowIsMaximizedWheneverTheSettingsSaySo) {
    const FirstStart starts[] = {
        {"no region yet: 設定, then the first-run box", "[Past]\r\nwindowstate=2\r\n", 1},
        {"a region: no box", "[Past]\r\nwindowstate=2\r\nplace=8\r\n", 0},
    };
    for (const FirstStart& start : starts) {
        SCOPED_TRACE(start.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        {
            QFile settings(folder.path() + QStringLiteral("/iniKLB.ini"));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write(start.settings);
        }
        Running program;
        program.process->setProcessEnvironment(m_environment);
        program.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.process->setStandardOutputFile(QProcess::nullDevice());
        program.process->start(QStringLiteral(DRAVOLIN_WINDOW),
                               {QStringLiteral("--folder"), folder.path()});
        ASSERT_TRUE(program.process->waitForStarted(10000));

        // Every box is answered as a person leaves it, with Escape on the keyboard; the window
        // is the managed window that is no box, once no box has come for a while.
        int answered = 0;
        std::optional<QString> window;
        QElapsedTimer waited;
        waited.start();
        int quietLooks = 0;
        while (waited.elapsed() < kWaitMs && program.process->state() == QProcess::Running) {
            std::optional<QString> modal;
            std::optional<QString> other;
            for (const QString& client : Clients()) {
                (StateOf(client).contains(QStringLiteral("_NET_WM_STATE_MODAL")) ? modal : other) =
                    client;
            }
            if (modal) {
                Ask("xdotool", {QStringLiteral("windowactivate"), QStringLiteral("--sync"), *modal,
                                QStringLiteral("key"), QStringLiteral("Escape")});
                ++answered;
                (void)WaitUntil([&] { return !Clients().contains(*modal); });
                quietLooks = 0;
                continue;
            }
            quietLooks = other ? quietLooks + 1 : 0;
            if (quietLooks == 10) {
                window = other;
                break;
            }
            QThread::msleep(100);
        }
        ASSERT_TRUE(window.has_value()) << "no window after " << answered << " boxes";
        EXPECT_GE(answered, start.boxes) << "the boxes came first";
        // The manager has the window's state once it has placed it; give it a moment to settle.
        EXPECT_TRUE(WaitUntil([&] {
            const QString state = StateOf(*window);
            return state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT")) &&
                   state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
        })) << StateOf(*window).toStdString();
        // Start-up has run to its end once the window has made its index (what the first listing
        // sets going last) and has answered a later start's ask (what it had to do before is
        // done); a change of state it asked for meanwhile has reached the manager by then.
        EXPECT_TRUE(WaitUntil([&] { return IndexFileMade(folder.path()); }));
        InstanceClient later;
        ASSERT_TRUE(later.Connect(folder.path(), kWaitMs));
        ASSERT_TRUE(later.Send({{QStringLiteral("ask"), QStringLiteral("raise")}}, kWaitMs));
        const std::optional<QJsonObject> answer = later.Receive(kWaitMs);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->value(QStringLiteral("answer")).toString(), QStringLiteral("raised"));
        EXPECT_TRUE(StateOf(*window).contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ")))
            << "still maximized at the end of start-up: " << StateOf(*window).toStdString();
        EXPECT_EQ(Clients(), QStringList{*window}) << "the same window, never made anew";
    }
}

// A second start on the folder raises the window as it was before it was minimized: maximized,
// not at its normal size.
TEST_F(WindowManager, ASecondStartRaisesAMinimizedWindowAsItWas) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        QFile settings(folder.path() + QStringLiteral("/iniKLB.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Past]\r\nwindowstate=2\r\nplace=8\r\n");
    }
    const QStringList arguments{QStringLiteral("--folder"), folder.path()};
    Running program;
    program.process->setProcessEnvironment(m_environment);
    program.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.process->setStandardOutputFile(QProcess::nullDevice());
    program.process->start(QStringLiteral(DRAVOLIN_WINDOW), arguments);
    ASSERT_TRUE(program.process->waitForStarted(10000));
    const auto maximized = [this](const QString& window) {
        const QString state = StateOf(window);
        return state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT")) &&
               state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ")) &&
               !state.contains(QStringLiteral("_NET_WM_STATE_HIDDEN"));
    };
    ASSERT_TRUE(WaitUntil([&] {
        return Clients().size() == 1 && maximized(Clients().constFirst());
    })) << "the window did not come maximized";
    const QString window = Clients().constFirst();

    Ask("xdotool", {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
    ASSERT_TRUE(WaitUntil([&] {
        return StateOf(window).contains(QStringLiteral("_NET_WM_STATE_HIDDEN"));
    })) << StateOf(window).toStdString();

    QProcess second;
    second.setProcessEnvironment(m_environment);
    second.start(QStringLiteral(DRAVOLIN_WINDOW), arguments);
    // Its exit code is the later-start tests' to check: under the sanitizers the system's D-Bus
    // library keeps allocations to the end of every window process.
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    EXPECT_TRUE(WaitUntil([&] { return maximized(window); })) << StateOf(window).toStdString();
    EXPECT_EQ(Clients(), QStringList{window}) << "the same window, never made anew";
}

} // namespace
