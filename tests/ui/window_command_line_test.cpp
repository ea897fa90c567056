// The program's command line, run as the program: answers that touch no file, and refusals.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Starts the window program once per table row with a fresh, empty home folder, waits for it to
// end, and checks its exit code, its two output streams and that the home folder is still empty.
// Accepted arguments answer on standard output with code 0; refused ones answer on standard error
// with code 2 and the usage line.
TEST(WindowCommandLine, HelpAndVersionTouchNoFileAndOtherArgumentsAreRefused) {
    struct Case {
        QStringList arguments;
        int exitCode;
        // Looked for as a part of the output, not as the whole of it.
        const char* said;
        // The stream not chosen here must stay empty.
        bool onStdout;
    };
    const Case cases[] = {
        {{QStringLiteral("--version")},
         0,
         "dravolin (Dravolin) " DRAVOLIN_VERSION "\nCopyright",
         true},
        {{QStringLiteral("-V")}, 0, "dravolin (Dravolin) " DRAVOLIN_VERSION "\n", true},
        {{QStringLiteral("-v")}, 0, "dravolin (Dravolin) " DRAVOLIN_VERSION "\n", true},
        {{QStringLiteral("--help")}, 0, "使い方: dravolin [--folder フォルダ]", true},
        {{QStringLiteral("-h")}, 0, "--folder フォルダ", true},
        {{QStringLiteral("--frobnicate")},
         2,
         "dravolin: その引数は使えません: --frobnicate",
         false},
        {{QStringLiteral("tv")}, 2, "dravolin: その引数は使えません: tv", false},
        {{QStringLiteral("--folder")}, 2, "--folder のあとにフォルダを指定してください", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        // Were these inherited, files could be written outside the temporary home, where the check
        // at the end would not see them.
        for (const char* name :
             {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            environment.remove(QString::fromLatin1(name));
        }
        // Lets the program start without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(DRAVOLIN_WINDOW), c.arguments);
        // Also false when the program could not be started, so the exit code below belongs to a
        // real run.
        ASSERT_TRUE(program.waitForFinished(30000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitCode(), c.exitCode) << err.toStdString();
        EXPECT_TRUE((c.onStdout ? out : err).contains(QString::fromUtf8(c.said)))
            << out.toStdString() << err.toStdString();
        EXPECT_TRUE((c.onStdout ? err : out).isEmpty());
        if (!c.onStdout) {
            EXPECT_TRUE(err.contains(QStringLiteral("使い方: dravolin")));
        }
        // Nothing written: no program folder, no caches, no settings.
        EXPECT_EQ(QDir(home.path())
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                      .size(),
                  0);
    }
}

} // namespace
