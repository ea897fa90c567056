#include "core/atomic_file.h"
#include "core/file_reader.h"
#include "core/system_error.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 kLimit = 1000;

enum class Entry { File, Fifo, Folder, LinkToFile, Missing };

struct ReaderCase {
    const char* name;
    Entry entry;
    qint64 size; // of the file, or of the link's target
    LinkRule links;
    FileProblem problem;
    const char* reason; // empty when read
};

class WholeFileReader : public testing::TestWithParam<ReaderCase> {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    QTemporaryDir m_folder;
};

TEST_P(WholeFileReader, ReadsRegularFilesWithinTheBoundOnly) {
    const ReaderCase& c = GetParam();
    const QString path = m_folder.filePath(QStringLiteral("entry"));
    const QByteArray native = QFile::encodeName(path);
    const QByteArray content(static_cast<qsizetype>(c.size), 'x');
    switch (c.entry) {
    case Entry::File:
        ASSERT_TRUE(WriteFileAtomically(path, content));
        break;
    case Entry::Fifo:
        ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
        break;
    case Entry::Folder:
        ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
        break;
    case Entry::LinkToFile:
        ASSERT_TRUE(WriteFileAtomically(m_folder.filePath(QStringLiteral("target")), content));
        ASSERT_EQ(::symlink("target", native.constData()), 0);
        break;
    case Entry::Missing:
        break;
    }

    // A FIFO without a writer would block an open that waits: this returns at once.
    const FileBytes result = ReadWholeFile(path, kLimit, c.links);

    EXPECT_EQ(result.problem, c.problem);
    EXPECT_EQ(result.reason, Text(c.reason));
    EXPECT_EQ(result.bytes.has_value(), c.problem == FileProblem::None);
    if (result.bytes) {
        EXPECT_EQ(*result.bytes, content);
        EXPECT_EQ(result.status.st_size, c.size);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeFileReader,
    testing::Values(
        ReaderCase{"SmallFile", Entry::File, 17, LinkRule::Follow, FileProblem::None, ""},
        ReaderCase{"EmptyFile", Entry::File, 0, LinkRule::Follow, FileProblem::None, ""},
        ReaderCase{"FileAtTheLimit", Entry::File, kLimit, LinkRule::Follow, FileProblem::None, ""},
        ReaderCase{"FileOverTheLimit", Entry::File, kLimit + 1, LinkRule::Follow,
                   FileProblem::TooLarge, "ファイルが大きすぎます"},
        ReaderCase{"Fifo", Entry::Fifo, 0, LinkRule::Follow, FileProblem::NotRegular,
                   "通常のファイルではありません"},
        ReaderCase{"Folder", Entry::Folder, 0, LinkRule::Follow, FileProblem::NotRegular,
                   "通常のファイルではありません"},
        ReaderCase{"LinkFollowed", Entry::LinkToFile, 5, LinkRule::Follow, FileProblem::None, ""},
        ReaderCase{"LinkRefused", Entry::LinkToFile, 5, LinkRule::Refuse, FileProblem::Link,
                   "シンボリックリンクです"},
        ReaderCase{"Missing", Entry::Missing, 0, LinkRule::Follow, FileProblem::Missing,
                   "ファイルまたはフォルダがありません"}),
    RowName());

// A file that grows past the bound between the size check and the end of the read is refused as
// too large, not cut at the bound.
TEST(WholeFileReaderGrowth, AFileThatGrowsPastTheBoundWhileReadIsRefused) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("growing"));
    ASSERT_TRUE(WriteFileAtomically(path, QByteArray(10, 'a')));
    RegularFile file = RegularFile::Open(path, kLimit);
    ASSERT_TRUE(file.IsOpen());
    QFile grow(path);
    ASSERT_TRUE(grow.open(QIODevice::Append));
    ASSERT_EQ(grow.write(QByteArray(kLimit, 'b')), kLimit);
    grow.close();
    // The reader opens afresh; the size fstat reports is already past the bound...
    EXPECT_EQ(ReadWholeFile(path, kLimit).problem, FileProblem::TooLarge);
    // ...and an open descriptor reads what is there, however it changed.
    QByteArray bytes(2 * kLimit, Qt::Uninitialized);
    EXPECT_EQ(file.Read(bytes.data(), bytes.size()), kLimit + 10);
}

std::atomic<int> g_signals{0};
extern "C" void CountSignal(int) {
    g_signals.fetch_add(1);
}

// Whether the thread is blocked in read(2) now, as the kernel records it ("running" while it
// runs, else the number of the call it waits in).
bool BlockedInRead(pid_t thread) {
    std::ifstream record("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long call = -1;
    record >> call;
    return call == SYS_read;
}

// A read from a slow source interrupted by a signal: a regular file never makes read(2) return
// EINTR, so the retry is shown on a pipe whose writer is late, with a handler installed without
// SA_RESTART. The raw read first shows that the setting really interrupts; ReadFully then
// gets every byte through the same interruptions.
TEST(ReadFully, ARetriedReadSurvivesSignals) {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    const auto runReader = [](auto&& readCall) {
        int pipeEnds[2];
        EXPECT_EQ(::pipe(pipeEnds), 0);
        std::atomic<bool> started{false};
        qint64 got = 0;
        int error = 0;
        pthread_t handle{};
        pid_t thread = 0;
        std::thread reader([&] {
            handle = ::pthread_self();
            thread = ::gettid();
            started = true;
            char buffer[8] = {};
            got = readCall(pipeEnds[0], buffer, 8);
            error = errno;
        });
        while (!started) {
            std::this_thread::yield();
        }
        const int before = g_signals.load();
        // A signal while the reader is blocked in its read interrupts that read.
        while (!BlockedInRead(thread)) {
            std::this_thread::yield();
        }
        ::pthread_kill(handle, SIGUSR1);
        while (g_signals.load() == before) {
            std::this_thread::yield();
        }
        EXPECT_EQ(::write(pipeEnds[1], "12345678", 8), 8);
        reader.join();
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        EXPECT_GT(g_signals.load(), before);
        return std::pair{got, error};
    };

    const auto [rawGot, rawError] = runReader([](int fd, char* data, qint64 size) -> qint64 {
        return ::read(fd, data, static_cast<size_t>(size));
    });
    EXPECT_EQ(rawGot, -1);
    EXPECT_EQ(rawError, EINTR);

    const auto [got, error] =
        runReader([](int fd, char* data, qint64 size) { return ReadFully(fd, data, size); });
    EXPECT_EQ(got, 8) << "errno " << error;

    ASSERT_EQ(::sigaction(SIGUSR1, &previous, nullptr), 0);
}

} // namespace

#include "core/posix/file_reader.h"

#include <fcntl.h>

namespace {

struct BeneathCase {
    const char* name;
    const char* relative;
    posix::FileProblem problem;
};

// Beneath a store: html/a.htm a file, html/link.htm a link to it, html/out.htm a link out of the
// folder, linked/ a link to html/, html/fifo a FIFO; ../outside a file beside the store.
class BeneathReader : public testing::TestWithParam<BeneathCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        const QByteArray root = QFile::encodeName(m_root.path());
        ASSERT_EQ(::mkdir(QByteArray(root + "/store").constData(), 0700), 0);
        ASSERT_EQ(::mkdir(QByteArray(root + "/store/html").constData(), 0700), 0);
        ASSERT_TRUE(WriteFileAtomically(m_root.filePath(QStringLiteral("store/html/a.htm")), "a"));
        ASSERT_TRUE(WriteFileAtomically(m_root.filePath(QStringLiteral("outside")), "secret"));
        ASSERT_EQ(::symlink("a.htm", QByteArray(root + "/store/html/link.htm").constData()), 0);
        ASSERT_EQ(::symlink(QByteArray(root + "/outside").constData(),
                            QByteArray(root + "/store/html/out.htm").constData()),
                  0);
        ASSERT_EQ(::symlink("html", QByteArray(root + "/store/linked").constData()), 0);
        ASSERT_EQ(::mkfifo(QByteArray(root + "/store/html/fifo").constData(), 0600), 0);
        m_store = ::open(QByteArray(root + "/store").constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(m_store, 0);
    }
    void TearDown() override { ::close(m_store); }

    QTemporaryDir m_root;
    int m_store = -1;
};

TEST_P(BeneathReader, OpensOnlyRegularFilesBeneathWithoutALink) {
    const BeneathCase& c = GetParam();
    posix::RegularFile file = posix::RegularFile::OpenBeneath(m_store, c.relative, kLimit);
    EXPECT_EQ(file.Problem(), c.problem) << file.Reason();
    EXPECT_EQ(file.IsOpen(), c.problem == posix::FileProblem::None);
}

INSTANTIATE_TEST_SUITE_P(
    Names, BeneathReader,
    testing::Values(BeneathCase{"File", "html/a.htm", posix::FileProblem::None},
                    BeneathCase{"LinkInside", "html/link.htm", posix::FileProblem::Link},
                    BeneathCase{"LinkOut", "html/out.htm", posix::FileProblem::Link},
                    BeneathCase{"ThroughALinkedFolder", "linked/a.htm", posix::FileProblem::Link},
                    BeneathCase{"DotDot", "html/../../outside", posix::FileProblem::Missing},
                    BeneathCase{"DotDotStayingInside", "html/../html/a.htm",
                                posix::FileProblem::Missing},
                    BeneathCase{"Absolute", "/etc/hostname", posix::FileProblem::Missing},
                    BeneathCase{"EmptyPart", "html//a.htm", posix::FileProblem::Missing},
                    BeneathCase{"Missing", "html/none.htm", posix::FileProblem::Missing},
                    BeneathCase{"FileAsFolder", "html/a.htm/x", posix::FileProblem::Missing},
                    BeneathCase{"Fifo", "html/fifo", posix::FileProblem::NotRegular},
                    BeneathCase{"Folder", "html", posix::FileProblem::NotRegular}),
    RowName());

} // namespace
