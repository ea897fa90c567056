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

// Copies the program into the folder (the program folder is the executable's own), starts it
// offscreen, waits until it holds the lock (by then its signals are caught) and sends the signal.
// True when it then ended normally with 0.
bool EndsCleanlyOnSignal(const QTemporaryDir& folder, int stopSignal) {
    const QString program = folder.filePath(QStringLiteral("dravolin"));
    if (!QFile::copy(QStringLiteral(DRAVOLIN_WINDOW), program)) {
        ADD_FAILURE() << "cannot copy the program";
        return false;
    }
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(environment);
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(program, {});
    if (!window.waitForStarted(10000)) {
        ADD_FAILURE() << "the program did not start";
        return false;
    }
    const QString owner = folder.filePath(QStringLiteral("dravolin.lock.owner"));
    for (int wait = 0; wait < 600 && !QFile::exists(owner); ++wait) {
        QThread::msleep(50);
    }
    if (!QFile::exists(owner)) {
        ADD_FAILURE() << "the program never took its lock";
        window.kill();
        window.waitForFinished();
        return false;
    }
    ::kill(static_cast<pid_t>(window.processId()), stopSignal);
    if (!window.waitForFinished(30000)) {
        ADD_FAILURE() << "the program did not end";
        window.kill();
        window.waitForFinished();
        return false;
    }
    return window.exitStatus() == QProcess::NormalExit && window.exitCode() == 0;
}

// Written only at shut-down.
void ExpectStateWritten(const modIniFile& ini) {
    EXPECT_EQ(
        ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("vhf"), QStringLiteral("(missing)")),
        QStringLiteral("0"));
    EXPECT_EQ(ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("scname-4"),
                              QStringLiteral("(missing)")),
              QStringLiteral("最新"));
}

TEST(WindowSignals, AStopSignalClosesTheWindowAndWritesItsState) {
    for (const int stopSignal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(stopSignal);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const modIniFile ini(folder.path());
        ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
        ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("windowstate"),
                         QStringLiteral("0"));
        ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"),
                         QStringLiteral("http://127.0.0.1:9/"));
        // The signal may come before the window is shown and is taken when it is.
        EXPECT_TRUE(EndsCleanlyOnSignal(folder, stopSignal));
        ExpectStateWritten(ini);
    }
}

// With no region chosen the program opens with a modal dialog, whose own event loop would hold a
// close back: the signal still ends it, with its state written.
TEST(WindowSignals, AStopSignalEndsTheProgramBehindAModalDialog) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const modIniFile ini(folder.path());
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("left"), QStringLiteral("1440"));
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("top"), QStringLiteral("2880"));
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"),
                     QStringLiteral("http://127.0.0.1:9/"));
    // The signal waits in its pipe until an event loop runs, and the first one is the dialog's.
    EXPECT_TRUE(EndsCleanlyOnSignal(folder, SIGTERM));
    ExpectStateWritten(ini);
    // The window never stood, so the place it was to open at stays.
    EXPECT_EQ(ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("left"), QString()),
              QStringLiteral("1440"));
    EXPECT_EQ(ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("top"), QString()),
              QStringLiteral("2880"));
}

} // namespace
