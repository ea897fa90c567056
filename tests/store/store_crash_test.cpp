// Plain export and import killed with SIGKILL at random moments: every file that stands under a
// listing's or picture's name, on the medium or in the store, is a whole copy, and the next start
// of the program clears the temporaries an import left in the store.
#include "core/atomic_file.h"
#include "core/catalogue.h"
#include "core/program_context.h"
#include "store/modsfolder.h"
#include "store/store_export.h"
#include "store/store_import.h"
#include "support/crash_helpers.h"
#include "support/scripted_folder_dialog.h"
#include "support/scripted_prompter.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

namespace {

// The loop below makes twice this many, 30, with export and import in turn.
constexpr int kKills = 15; // of each kind
constexpr char kChildVariable[] = "DRAVOLIN_TRANSFER_CHILD";

// Run as a child by the test below: "export" or "import", the program folder, the folder chosen.
TEST(TransferChild, Runs) {
    // With the variable unset the value is empty, and splitting an empty string gives one empty
    // part, not three, so an ordinary run of the test program skips this test. The parts are
    // separated by newlines, so a path may hold spaces.
    const QStringList job = qEnvironmentVariable(kChildVariable).split(u'\n');
    if (job.size() != 3) {
        GTEST_SKIP() << "run by TransferCrash";
    }
    ScriptedPrompter prompter;
    ScriptedFolderDialog folders;
    folders.setNextDirectory(job[2]);
    modSFolder picker(folders, prompter);
    const TransferServices services{job[1], picker, prompter, nullptr, {}, {}};
    QString remembered;
    // Tells the parent that set-up is over and the transfer is next. Output to a pipe is block
    // buffered, so without the flush the line would arrive only when the child exits.
    std::fputs("start\n", stdout);
    std::fflush(stdout);
    if (job[0] == QLatin1String("export")) {
        ExportStore(services, TransferMode::Plain, remembered);
    } else {
        ImportStore(services, TransferMode::Plain, remembered, [] {});
    }
}

// Builds a source store and runs transfers out of it in child processes, so that a kill ends a
// real process and not the test itself. Files go from Source() to the Kelbrin folder below
// Medium() by export, and from there to Target() by import.
class TransferCrash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_scratch.isValid());
        QDir().mkpath(HtmlFolder(Source()));
        QDir().mkpath(ImageFolder(Source()));
        const QDate first(2026, 12, 20);
        for (RegionNumber region = 1; region <= 12; ++region) {
            for (BandNumber band = 0; band < kBandCount; ++band) {
                for (int day = 0; day < 12; ++day) {
                    // The seed sets size and letter: region 3 on day 4 gives 304, so 20304 bytes
                    // of 's'. Neighbouring days differ in both, so a cut or mixed-up file is
                    // noticed.
                    Plant(ListingPath(Source(), ListingFileName(band, region, first.addDays(day))),
                          region * 100 + day);
                }
            }
        }
        for (int i = 0; i < 300; ++i) {
            Plant(ImagePath(Source(), QStringLiteral("p%1.gif").arg(i)), i);
        }
    }

    static void Plant(const QString& path, int seed) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(20000 + seed % 5000, static_cast<char>('a' + seed % 26)));
    }

    QString Source() const { return m_scratch.filePath(QStringLiteral("program")); }
    QString Medium() const { return m_scratch.filePath(QStringLiteral("medium")); }
    QString Target() const { return m_scratch.filePath(QStringLiteral("target")); }

    // Starts the child and waits until the transfer begins.
    void StartChild(QProcess& child, const QString& job) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), job);
        child.setProcessEnvironment(environment);
        // The child's errors show up in the parent's own output, while its standard output stays
        // on the pipe where the start line is read.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // /proc/self/exe links to the running program, so the child is this same test binary, told
        // by the filter to run TransferChild alone.
        child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                    {QStringLiteral("--gtest_filter=TransferChild.Runs")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray output;
        // Output is gathered over the reads, as the line can arrive in pieces. A child that ends
        // early also ends the loop, so the wait does not go on for a dead process.
        while (!output.contains("start\n") && child.state() == QProcess::Running) {
            child.waitForReadyRead(20);
            output += child.readAllStandardOutput();
        }
    }

    // Milliseconds a whole run takes.
    int RunWhole(const QString& job) const {
        QElapsedTimer timer;
        QProcess child;
        StartChild(child, job);
        // The clock starts after the start line, the same point from which the kill delays are
        // counted, so start-up time is not included.
        timer.start();
        EXPECT_TRUE(child.waitForFinished(60000));
        return static_cast<int>(timer.elapsed());
    }

    // Every file of the copy's folders under a stored name holds what the original holds.
    static void ExpectWholeCopies(const QString& original, const QString& copy) {
        // Walks what the copy holds, not what the original holds: files not yet copied are fine
        // after a kill, and a missing folder lists as empty. Dot files are left out because
        // QDir::Hidden is not given.
        for (const QString& folder : {QStringLiteral("/html"), QStringLiteral("/image")}) {
            for (const QString& name : QDir(copy + folder).entryList(QDir::Files)) {
                const QString path = copy + folder + u'/' + name;
                EXPECT_EQ(ReadAll(path), ReadAll(original + folder + u'/' + name))
                    << path.toStdString();
            }
        }
    }

    static QStringList Temporaries(const QString& program) {
        QStringList found;
        for (const QString& folder : {HtmlFolder(program), ImageFolder(program)}) {
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
                if (IsTemporaryName(name)) {
                    found.append(folder + u'/' + name);
                }
            }
        }
        return found;
    }

    // What the next start sees of a kill long ago: the temporaries made old.
    static void Age(const QStringList& paths) {
        for (const QString& path : paths) {
            QFile file(path);
            // setFileTime needs an open file, and ReadWrite opens it without cutting its content.
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-120),
                                         QFileDevice::FileModificationTime));
        }
    }

    QTemporaryDir m_scratch;
};

TEST_F(TransferCrash, KilledAnywhereLeavesOnlyWholeCopies) {
    const QString exportJob = QStringLiteral("export\n") + Source() + u'\n' + Medium();
    const QString kelbrin = Medium() + QStringLiteral("/Kelbrin");
    const QString importJob = QStringLiteral("import\n") + Target() + u'\n' + kelbrin;
    ASSERT_TRUE(QDir().mkpath(Medium()));
    // The two whole runs come first: they measure the range for the delays, and the export makes
    // the folder the import reads.
    const int exportMs = RunWhole(exportJob);
    ExpectWholeCopies(Source(), kelbrin);
    ASSERT_TRUE(QDir().mkpath(HtmlFolder(Target())) && QDir().mkpath(ImageFolder(Target())));
    const int importMs = RunWhole(importJob);
    ExpectWholeCopies(kelbrin, Target());

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    int temporariesSeen = 0;
    for (int kill = 0; kill < 2 * kKills; ++kill) {
        SCOPED_TRACE(testing::Message() << "kill " << kill);
        const bool exporting = kill % 2 == 0;
        if (exporting) {
            ASSERT_TRUE(QDir(kelbrin).removeRecursively());
        } else {
            ASSERT_TRUE(QDir(Target()).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(HtmlFolder(Target())) &&
                        QDir().mkpath(ImageFolder(Target())));
        }
        QProcess child;
        StartChild(child, exporting ? exportJob : importJob);
        std::uniform_int_distribution<int> moment(0, exporting ? exportMs : importMs);
        QThread::msleep(static_cast<unsigned long>(moment(random)));
        KillNow(child);
        // waitForFinished gives false for a process that has already ended, so the state is asked
        // first.
        ASSERT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(10000));
        if (exporting) {
            ExpectWholeCopies(Source(), kelbrin);
            continue;
        }
        // Compared with the medium, not with Source(): the export killed in the round before may
        // have left just some of the files there for this import.
        ExpectWholeCopies(kelbrin, Target());
        const QStringList left = Temporaries(Target());
        // Recorded but not checked, since a kill can fall where no temporary exists.
        temporariesSeen += static_cast<int>(left.size());
        Age(left);
        // The next start of the program: the headless harvest clears them before anything else
        // (and then ends, as no region is chosen there).
        QProcess next;
        next.start(QStringLiteral(DRAVOLIN_HARVEST_TOOL), {QStringLiteral("--folder"), Target()});
        ASSERT_TRUE(next.waitForFinished(30000));
        EXPECT_TRUE(Temporaries(Target()).isEmpty());
    }
    RecordProperty("temporaries_left_by_import_kills", temporariesSeen);
}

} // namespace
