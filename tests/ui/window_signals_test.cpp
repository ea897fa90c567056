// The program itself, offscreen in a temporary program folder, ended by a signal as a session
// end, systemctl stop or kill would end it.
#include "core/modinifile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(WindowSignals, AStopSignalClosesTheWindowAndWritesItsState) {
    for (const int stopSignal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(stopSignal);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // The program folder is the executable's own.
        const QString program = folder.filePath(QStringLiteral("dravolin"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(DRAVOLIN_WINDOW), program));
        const modIniFile ini(folder.path());
        ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
        ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("windowstate"),
                         QStringLiteral("0"));
        ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"),
                         QStringLiteral("http://127.0.0.1:9/"));

        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(environment);
        window.setProcessChannelMode(QProcess::ForwardedChannels);
        window.start(program, {});
        ASSERT_TRUE(window.waitForStarted(10000));
        // The lock is taken once the signals are caught; the signal may come before the window
        // is shown and is taken when it is.
        const QString owner = folder.filePath(QStringLiteral("dravolin.lock.owner"));
        for (int wait = 0; wait < 600 && !QFile::exists(owner); ++wait) {
            QThread::msleep(50);
        }
        ASSERT_TRUE(QFile::exists(owner));
        ::kill(static_cast<pid_t>(window.processId()), stopSignal);
        ASSERT_TRUE(window.waitForFinished(30000));
        EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(window.exitCode(), 0);
        // Written only at shut-down.
        EXPECT_EQ(ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("vhf"),
                                  QStringLiteral("(missing)")),
                  QStringLiteral("0"));
        EXPECT_EQ(ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("scname-4"),
                                  QStringLiteral("(missing)")),
                  QStringLiteral("最新"));
    }
}

// With no region chosen the program opens with a modal dialog, whose own event loop would hold a
// close back: the signal still ends it, with its state written.
TEST(WindowSignals, AStopSignalEndsTheProgramBehindAModalDialog) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("dravolin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DRAVOLIN_WINDOW), program));
    const modIniFile ini(folder.path());
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("left"), QStringLiteral("1440"));
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("top"), QStringLiteral("2880"));
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"),
                     QStringLiteral("http://127.0.0.1:9/"));

    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(environment);
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(program, {});
    ASSERT_TRUE(window.waitForStarted(10000));
    // The signal waits in its pipe until an event loop runs, and the first one is the dialog's.
    const QString owner = folder.filePath(QStringLiteral("dravolin.lock.owner"));
    for (int wait = 0; wait < 600 && !QFile::exists(owner); ++wait) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(QFile::exists(owner));
    ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
    ASSERT_TRUE(window.waitForFinished(15000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0);
    EXPECT_EQ(
        ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("vhf"), QStringLiteral("(missing)")),
        QStringLiteral("0"));
    EXPECT_EQ(ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("scname-4"),
                              QStringLiteral("(missing)")),
              QStringLiteral("最新"));
    // The window never stood, so the place it was to open at stays.
    EXPECT_EQ(ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("left"), QString()),
              QStringLiteral("1440"));
    EXPECT_EQ(ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("top"), QString()),
              QStringLiteral("2880"));
}

} // namespace
