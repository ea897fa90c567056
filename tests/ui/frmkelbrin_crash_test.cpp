// The window killed with SIGKILL in the middle of its shut-down writes: the settings file is
// always one whole version, every line the window does not write stays as it was, and the next
// start clears the temporaries the kill left.
#include "core/atomic_file.h"
#include "core/modinifile.h"
#include "platform/gui/html_view.h"
#include "support/crash_helpers.h"
#include "support/test_helpers.h"
#include "support/window_services.h"
#include "ui/frmkelbrin.h"
#include "ui/kelbrin_layout.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

constexpr int kKills = 30;
constexpr char kFolderVariable[] = "DRAVOLIN_SHUTDOWN_FOLDER";

// Run as a child by the test below: opens the window on the folder it is given, changes what
// shut-down writes (region and band), and closes it.
TEST(ShutDownWrites, Child) {
    const QString folder = qEnvironmentVariable(kFolderVariable);
    if (folder.isEmpty()) {
        GTEST_SKIP() << "run by ShutDownWrites.KilledAnywhere";
    }
    WindowServices services;
    frmKelbrin window(ProgramContext{folder, &services.clock}, services.Services());
    window.Load();
    const bool first =
        window.findChild<QLabel*>(QStringLiteral("Label1"))->text() == QStringLiteral("8");
    window.findChild<QListWidget*>(QStringLiteral("List2"))->setCurrentRow(first ? 12 : 7);
    window.findChild<QPushButton*>(ControlName("Command15", first ? 2 : 0))->click();
    std::fputs("closing\n", stdout);
    std::fflush(stdout);
    window.close();
    std::fputs("closed\n", stdout);
    std::fflush(stdout);
}

class ShutDownCrash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("html")));
        ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("image")));
        QFile file(Settings());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(m_userLines);
    }

    QString Settings() const { return modIniFile(m_folder.path()).IniFilePath(); }

    // Starts the child and waits until it is about to close the window.
    void StartChild(QProcess& child) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kFolderVariable), m_folder.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Its own process group, so a kill takes the web engine's helper processes with it, as
        // a crash of the program would.
        child.setChildProcessModifier([] { ::setpgid(0, 0); });
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ShutDownWrites.Child")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray output;
        while (!output.contains("closing\n") && child.state() == QProcess::Running) {
            child.waitForReadyRead(50);
            output += child.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains("closing\n"));
    }

    // One whole version: the user's own lines as they were, and each written key either as
    // before the close or as the close writes it.
    void ExpectWholeSettings() const {
        const QByteArray bytes = ReadAll(Settings());
        EXPECT_TRUE(bytes.startsWith(m_userLines.first(m_userLines.indexOf("[Past]"))));
        EXPECT_TRUE(bytes.contains(m_userLines.sliced(m_userLines.indexOf("[Ken]"))));
        const modIniFile ini(m_folder.path());
        ASSERT_EQ(ini.FileState(), IniFileState::Readable);
        const QString past = QStringLiteral("Past");
        EXPECT_TRUE(QStringList({QStringLiteral("8"), QStringLiteral("13")})
                        .contains(ini.ReadIniText(past, QStringLiteral("place"), {})));
        EXPECT_TRUE(QStringList({QStringLiteral("0"), QStringLiteral("2")})
                        .contains(ini.ReadIniText(past, QStringLiteral("vhf"), {})));
        EXPECT_EQ(ini.ReadIniText(past, QStringLiteral("scname-0"), {}),
                  QString::fromUtf8("お気に入り"));
    }

    // The temporaries present, made as old as a crash of long ago.
    QStringList AgeTemporaries() const { return ::AgeTemporaries({m_folder.path()}); }

    QTemporaryDir m_folder;
    const QByteArray m_userLines = QByteArrayLiteral(
        "; \xE6\x89\x8B\xE3\x81\xA7\xE6\x9B\xB8\xE3\x81\x84\xE3\x81\x9F\n"
        "[Past]\nplace=8\nvhf=0\nscname-0=\xE3\x81\x8A\xE6\xB0\x97\xE3\x81\xAB\xE5\x85\xA5"
        "\xE3\x82\x8A\n[Ken]\nhokk=True\nnawa=False\n");
};

TEST_F(ShutDownCrash, KilledAnywhereInTheWritesLeavesOneWholeFile) {
    // How long the writes take here, so the kills fall among them.
    QProcess first;
    StartChild(first);
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    while (!output.contains("closed\n") && first.state() == QProcess::Running) {
        first.waitForReadyRead(5);
        output += first.readAllStandardOutput();
    }
    const auto writesUs = static_cast<int>(timer.nsecsElapsed() / 1000);
    ASSERT_TRUE(first.waitForFinished(30000));
    ASSERT_EQ(first.exitCode(), 0);
    ExpectWholeSettings();

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", writes take " << writesUs << " us");
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, writesUs);
    QStringList leftBehind;
    int temporariesSeen = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(testing::Message() << "kill " << kill);
        QProcess child;
        StartChild(child);
        // By now the child's start-up has cleared what the last kill left.
        ExpectClearedAtStart(leftBehind);
        QThread::usleep(static_cast<unsigned long>(moment(random)));
        KillNow(child, KillReach::ChildsGroup);
        ASSERT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(10000));
        ExpectWholeSettings();
        leftBehind = AgeTemporaries();
        temporariesSeen += static_cast<int>(leftBehind.size());
    }
    RecordProperty("temporaries_left_by_kills", temporariesSeen);

    QProcess last;
    StartChild(last);
    ASSERT_TRUE(last.waitForFinished(30000));
    ExpectClearedAtStart(leftBehind);
    ExpectWholeSettings();
    EXPECT_TRUE(AgeTemporaries().isEmpty());
}

} // namespace
