// The archiver as a program, beside independent LZH tools: what we write they test and extract
// to the same bytes, and what jlha writes at every header level and method we extract.
#include "core/atomic_file.h"
#include "core/program_context.h"
#include "lzh_fixtures.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <ios>
#include <sys/resource.h>

namespace {

using namespace lzh_fixtures;

// Outcome of a program that was run. An exitCode of -1 means it did not start, did not end in time
// or crashed, which no expected code here equals.
struct Ran {
    int exitCode = -1;
    QString output;
};

Ran RunProgram(const QString& program, const QStringList& arguments,
               const QString& folder = QString()) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Without a folder the program runs in the test's own working directory.
    if (!folder.isEmpty()) {
        process.setWorkingDirectory(folder);
    }
    process.start(program, arguments);
    // waitForFinished is also false when the program could not be started, so a missing program
    // ends here too.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        return {-1, QStringLiteral("did not finish: ") + program};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// Runs our own archiver, whose path the build supplies as a string literal.
Ran Tool(const QStringList& arguments) {
    return RunProgram(QStringLiteral(DRAVOLIN_LZH_TOOL), arguments);
}

// Gives each test a temporary folder of its own, with the sample files in "source". GoogleTest
// makes a new fixture object per test, so no archive or output is carried from one test to
// another.
class Interop : public ::testing::Test {
protected:
    // A missing peer tool fails the test and does not skip it, also in tests that use only our own
    // tool. After a failed ASSERT here the test body is not run.
    void SetUp() override {
        for (const char* peer : {"7zz", "lhasa", "jlha"}) {
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(peer)).isEmpty())
                << peer << " is missing: scripts/setup installs it";
        }
        ASSERT_TRUE(m_root.isValid());
        QDir().mkpath(Source());
        for (const Content& content : Contents()) {
            ASSERT_TRUE(Write(Source() + u'/' + QString::fromLatin1(content.name), content.bytes));
        }
    }
    QString Source() const { return m_root.filePath(QStringLiteral("source")); }
    // Makes the folder if needed and returns its path. A second call with the same name returns
    // the same folder with whatever is in it.
    QString Folder(const char* name) const {
        const QString path = m_root.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        return path;
    }
    // The count rules out extra files, the loop compares each expected one by name and bytes; both
    // are needed for the folder to equal the source. The label who tells in a failure which tool
    // or option was at work.
    void ExpectSameFiles(const QString& folder, const char* who) const {
        EXPECT_EQ(Entries(folder).size(), static_cast<qsizetype>(Contents().size())) << who;
        for (const Content& content : Contents()) {
            EXPECT_EQ(ReadAll(folder + u'/' + QString::fromLatin1(content.name)), content.bytes)
                << who << ": " << content.name;
        }
    }

    // Owns what the tests write; the folder is deleted with the fixture.
    QTemporaryDir m_root;
};

TEST_F(Interop, WhatWeWriteOtherToolsTestAndExtractToTheSameBytes) {
    const QString archive = m_root.filePath(QStringLiteral("ours.lzh"));
    const Ran packed =
        Tool({QStringLiteral("a"), m_root.filePath(QStringLiteral("ours")), Source() + u"/*"});
    ASSERT_EQ(packed.exitCode, 0) << packed.output.toStdString();

    const Ran sevenTest = RunProgram(QStringLiteral("7zz"), {QStringLiteral("t"), archive});
    EXPECT_EQ(sevenTest.exitCode, 0) << sevenTest.output.toStdString();
    // Looks for the verdict in words as well as the exit code.
    EXPECT_TRUE(sevenTest.output.contains(QStringLiteral("Everything is Ok")));
    const Ran lhasaTest = RunProgram(QStringLiteral("lhasa"), {QStringLiteral("t"), archive});
    EXPECT_EQ(lhasaTest.exitCode, 0) << lhasaTest.output.toStdString();

    const QString bySeven = Folder("7zz");
    // The folder is joined to "-o" in one argument, the form 7-Zip expects.
    ASSERT_EQ(RunProgram(QStringLiteral("7zz"),
                         {QStringLiteral("x"), QStringLiteral("-o") + bySeven, archive})
                  .exitCode,
              0);
    ExpectSameFiles(bySeven, "7zz");
    // lhasa gets no target here and extracts into its working directory, so it is started inside
    // the folder made for it.
    const QString byLhasa = Folder("lhasa");
    ASSERT_EQ(
        RunProgram(QStringLiteral("lhasa"), {QStringLiteral("xq"), archive}, byLhasa).exitCode, 0);
    ExpectSameFiles(byLhasa, "lhasa");
}

// A folder without files packs into an archive of no member, byte for byte the one jlha writes
// for a name that matches nothing, and lhasa reads it as empty. (7-Zip takes no LZH archive
// without a member for one.)
TEST_F(Interop, AFolderWithoutFilesPacksAsJlhaPacksNothing) {
    const QString empty = Folder("empty");
    const Ran ours =
        Tool({QStringLiteral("a"), m_root.filePath(QStringLiteral("ours")), empty + u"/*"});
    ASSERT_EQ(ours.exitCode, 0) << ours.output.toStdString();
    const QString theirs = m_root.filePath(QStringLiteral("jlha.lzh"));
    ASSERT_EQ(RunProgram(QStringLiteral("jlha"), {QStringLiteral("a"), theirs, QStringLiteral("*")},
                         empty)
                  .exitCode,
              0);
    const QString archive = m_root.filePath(QStringLiteral("ours.lzh"));
    EXPECT_EQ(ReadAll(archive), ReadAll(theirs));
    const Ran tested = RunProgram(QStringLiteral("lhasa"), {QStringLiteral("t"), archive});
    EXPECT_EQ(tested.exitCode, 0) << tested.output.toStdString();
    const QString out = Folder("out");
    EXPECT_EQ(RunProgram(QStringLiteral("lhasa"), {QStringLiteral("xq"), archive}, out).exitCode,
              0);
    EXPECT_TRUE(Entries(out).isEmpty());
}

// "a" over an archive adds to it as jlha's "a" does, whichever of the two wrote it and at any
// header level: members of the names added are replaced, the others kept; lhasa extracts the
// same files from ours as from jlha's.
TEST_F(Interop, AddingToAnArchiveGivesWhatJlhaGives) {
    const QStringList names = QDir(Source()).entryList(QDir::Files, QDir::Name);
    const QString more = Folder("more");
    ASSERT_TRUE(Write(more + QStringLiteral("/listing.htm"), Listing(90)));
    ASSERT_TRUE(Write(more + QStringLiteral("/extra.htm"), Listing(30)));
    for (const char* base : {"a0q", "a1q", "a2q", "ours"}) {
        SCOPED_TRACE(base);
        QString archive[2];
        for (int who = 0; who < 2; ++who) {
            archive[who] = m_root.filePath(
                QString::fromLatin1(base) +
                (who == 0 ? QStringLiteral("-ours.lzh") : QStringLiteral("-jlha.lzh")));
            const Ran made =
                base == std::string_view("ours")
                    ? Tool({QStringLiteral("a"), archive[who], Source() + u"/*"})
                    : RunProgram(QStringLiteral("jlha"),
                                 QStringList{QString::fromLatin1(base), archive[who]} + names,
                                 Source());
            ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
        }
        const Ran ours = Tool({QStringLiteral("a"), archive[0], more + u"/*"});
        ASSERT_EQ(ours.exitCode, 0) << ours.output.toStdString();
        const Ran theirs = RunProgram(QStringLiteral("jlha"),
                                      {QStringLiteral("aq"), archive[1],
                                       QStringLiteral("listing.htm"), QStringLiteral("extra.htm")},
                                      more);
        ASSERT_EQ(theirs.exitCode, 0) << theirs.output.toStdString();
        EXPECT_EQ(RunProgram(QStringLiteral("lhasa"), {QStringLiteral("t"), archive[0]}).exitCode,
                  0);
        const QString fromOurs = Folder((std::string(base) + "-out-ours").c_str());
        const QString fromTheirs = Folder((std::string(base) + "-out-jlha").c_str());
        ASSERT_EQ(RunProgram(QStringLiteral("lhasa"), {QStringLiteral("xq"), archive[0]}, fromOurs)
                      .exitCode,
                  0);
        ASSERT_EQ(
            RunProgram(QStringLiteral("lhasa"), {QStringLiteral("xq"), archive[1]}, fromTheirs)
                .exitCode,
            0);
        EXPECT_EQ(Entries(fromOurs).size(), names.size() + 1);
        EXPECT_EQ(Entries(fromOurs), Entries(fromTheirs));
        for (const QString& name : Entries(fromTheirs)) {
            EXPECT_EQ(ReadAll(fromOurs + u'/' + name), ReadAll(fromTheirs + u'/' + name))
                << name.toStdString();
        }
        EXPECT_EQ(ReadAll(fromOurs + QStringLiteral("/listing.htm")), Listing(90));
    }
}

// Three header levels times four methods make twelve archives, each packed by jlha and then
// extracted and tested by our tool.
TEST_F(Interop, WhatJlhaWritesAtEveryLevelAndMethodExtracts) {
    // The names are listed here, since there is no shell to expand a pattern. They are bare names,
    // so the archive holds no folder.
    const QStringList names = QDir(Source()).entryList(QDir::Files, QDir::Name);
    for (const char* level : {"0", "1", "2"}) {
        for (const char* method : {"o5", "o6", "o7", "z"}) {
            // Puts the command and its options in one word: level 0 with method "o5" gives
            // "a0o5q".
            const QString options =
                QStringLiteral("a") + QLatin1StringView(level) + QLatin1StringView(method) + u'q';
            // The options are part of the archive's name and of the output folder's, so no round
            // sees the files of another. The path is absolute, because jlha runs in the source
            // folder.
            const QString archive =
                m_root.filePath(QStringLiteral("jlha-") + options + QStringLiteral(".lzh"));
            // jlha wants the full name and packs from inside the folder.
            const Ran packed =
                RunProgram(QStringLiteral("jlha"), QStringList{options, archive} + names, Source());
            ASSERT_EQ(packed.exitCode, 0) << options.toStdString() << packed.output.toStdString();
            // Not made beforehand: the tool has to create the folder itself.
            const QString out = m_root.filePath(QStringLiteral("out-") + options);
            const Ran unpacked = Tool({QStringLiteral("e"), archive, out + u'/'});
            EXPECT_EQ(unpacked.exitCode, 0)
                << options.toStdString() << unpacked.output.toStdString();
            ExpectSameFiles(out, qPrintable(options));
            EXPECT_EQ(Tool({QStringLiteral("t"), archive}).exitCode, 0) << options.toStdString();
            // Levels 0 and 1 keep local time in two-second steps.
            const QString sample = QStringLiteral("/listing.htm");
            // Signed seconds from the source's time to the extracted file's. A file of 12:00:05
            // kept as 12:00:04 gives -1, hence the abs below.
            const qint64 drift = QFileInfo(Source() + sample)
                                     .lastModified()
                                     .secsTo(QFileInfo(out + sample).lastModified());
            EXPECT_LE(std::abs(drift), 2) << options.toStdString();
        }
    }
}

// Like Ran, but with the two output channels apart, for tests that care which one a message went
// to.
struct Streams {
    int exitCode = -1;
    QString out;
    QString error;
};

Streams ToolStreams(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(DRAVOLIN_LZH_TOOL), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        // The default exitCode of -1 matches no expected code, so a crash or a timeout fails the
        // caller's check.
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// As coreutils do: results on stdout, errors and warnings on stderr, a usage error exits 2 with
// the usage line and nothing on stdout.
TEST_F(Interop, ToolExitsByOutcomeAndKeepsResultsAndErrorsApart) {
    const QString spaced = m_root.filePath(QStringLiteral("with space"));
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* out;   // how stdout starts; nullptr: it is empty
        const char* error; // how stderr starts; nullptr: it is empty
    };
    const QString missing = m_root.filePath(QStringLiteral("missing.lzh"));
    const std::vector<Case> cases = {
        {{}, 2, nullptr, "dravolin-lzh: コマンドを指定してください\n使い方: dravolin-lzh "},
        {{QStringLiteral("x"), QStringLiteral("a.lzh")},
         2,
         nullptr,
         "dravolin-lzh: そのコマンドはありません: x\n使い方:"},
        {{QStringLiteral("a"), QStringLiteral("only")},
         2,
         nullptr,
         "dravolin-lzh: a には引数が 2 個必要です\n使い方:"},
        {{QStringLiteral("l"), QStringLiteral("a.lzh"), QStringLiteral("stray")},
         2,
         nullptr,
         "dravolin-lzh: 余分な引数があります: stray\n使い方:"},
        {{QStringLiteral("--frobnicate"), QStringLiteral("l"), QStringLiteral("a.lzh")},
         2,
         nullptr,
         "dravolin-lzh: そのオプションはありません: --frobnicate\n使い方:"},
        {{QStringLiteral("l"), QStringLiteral("a\"b.lzh")}, 2, nullptr, "dravolin-lzh: パスに"},
        {{QStringLiteral("--help")}, 0, "使い方: dravolin-lzh ", nullptr},
        {{QStringLiteral("t"), QStringLiteral("-h")}, 0, "使い方: dravolin-lzh ", nullptr},
        {{QStringLiteral("--version")},
         0,
         "dravolin-lzh (Dravolin) " DRAVOLIN_VERSION "\nCopyright (C) ",
         nullptr},
        {{QStringLiteral("-V")}, 0, "dravolin-lzh (Dravolin) " DRAVOLIN_VERSION "\n", nullptr},
        {{QStringLiteral("t"), missing}, 1, nullptr, "dravolin-lzh: "},
        {{QStringLiteral("a"), spaced, Source() + u"/*"},
         0,
         "with space.lzh: ファイル 10 個",
         nullptr},
        {{QStringLiteral("l"), spaced + QStringLiteral(".lzh")},
         0,
         "10 個のファイルがあります\n",
         nullptr},
        {{QStringLiteral("t"), QStringLiteral("--"), spaced + QStringLiteral(".lzh")},
         0,
         "10 個のファイルはすべて正常です\n",
         nullptr},
    };
    for (const Case& c : cases) {
        const Streams ran = ToolStreams(c.arguments);
        const std::string shown = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(ran.exitCode, c.exitCode) << shown << "\n" << ran.error.toStdString();
        if (c.out == nullptr) {
            EXPECT_TRUE(ran.out.isEmpty()) << shown << ": " << ran.out.toStdString();
        } else {
            EXPECT_TRUE(ran.out.startsWith(QString::fromUtf8(c.out)))
                << shown << ": " << ran.out.toStdString();
        }
        if (c.error == nullptr) {
            EXPECT_TRUE(ran.error.isEmpty()) << shown << ": " << ran.error.toStdString();
        } else {
            EXPECT_TRUE(ran.error.startsWith(QString::fromUtf8(c.error)))
                << shown << ": " << ran.error.toStdString();
        }
    }
}

// The window's seam keeps its output bounded; the tool prints the whole report.
TEST_F(Interop, ToolPrintsTheWholeReportOfALongListing) {
    const QString many = Folder("many");
    // The number is padded to three digits, 7 becoming "007", so that order by name is order by
    // number and 199 comes last.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(Write(many + QStringLiteral("/番組表-%1.htm").arg(i, 3, 10, QChar(u'0')),
                          QByteArray::number(i)));
    }
    const QString archive = m_root.filePath(QStringLiteral("many"));
    ASSERT_EQ(ToolStreams({QStringLiteral("a"), archive, many + u"/*"}).exitCode, 0);
    for (const char* command : {"l", "t"}) {
        const Streams ran =
            ToolStreams({QString::fromLatin1(command), archive + QStringLiteral(".lzh")});
        EXPECT_EQ(ran.exitCode, 0) << command;
        const QStringList lines = ran.out.split(u'\n', Qt::SkipEmptyParts);
        // One summary line and 200 file lines. With the summary first, the last line must be the
        // last file; a report cut at the end would fail both checks.
        ASSERT_EQ(lines.size(), 201) << command;
        EXPECT_TRUE(lines.last().contains(QStringLiteral("番組表-199.htm"))) << command;
        EXPECT_TRUE(ran.error.isEmpty()) << command;
    }
}

// Member names from an archive reach the terminal without control characters: no title set,
// no screen cleared, no line forged, for l, t and e alike.
TEST_F(Interop, HostileMemberNamesPrintNoControlCharacter) {
    const QString hostile = Folder("hostile");
    const QList<QByteArray> names = {"title\x1b]0;owned\x07.htm", "clear\x1b[2J.htm",
                                     "forged\n2026 ok.htm"};
    for (const QByteArray& name : names) {
        ASSERT_TRUE(Write(hostile + u'/' + QFile::decodeName(name), name));
    }
    // Our own a takes no such name: the archive comes from another tool, as a medium's may.
    const QString archive = m_root.filePath(QStringLiteral("hostile"));
    QStringList add{QStringLiteral("a"), archive + QStringLiteral(".lzh")};
    for (const QByteArray& name : names) {
        add << QFile::decodeName(name);
    }
    ASSERT_EQ(RunProgram(QStringLiteral("jlha"), add, hostile).exitCode, 0);
    const QString out = Folder("out");
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("l"), archive + QStringLiteral(".lzh")},
          QStringList{QStringLiteral("t"), archive + QStringLiteral(".lzh")},
          QStringList{QStringLiteral("e"), archive + QStringLiteral(".lzh"), out + u'/'}}) {
        const Streams ran = ToolStreams(arguments);
        SCOPED_TRACE(arguments.first().toStdString());
        EXPECT_EQ(ran.exitCode, 0) << ran.error.toStdString();
        for (const QString& text : {ran.out, ran.error}) {
            for (const QChar c : text) {
                EXPECT_FALSE((c.unicode() < 0x20 && c != u'\n' && c != u'\t') ||
                             (c.unicode() >= 0x7F && c.unicode() < 0xA0))
                    << "U+" << std::hex << int(c.unicode()) << " in " << text.toStdString();
            }
        }
        EXPECT_FALSE(ran.out.contains(QStringLiteral("\n2026 ok"))) << ran.out.toStdString();
    }
}

// A medium of 1 MiB and an archive of 3 MB of zeros: refused from the headers, nothing made.
// A small file system needs a mount namespace of our own; without the right to one, skipped.
TEST_F(Interop, AnExtractionLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
    const QString zeros = Folder("zeros");
    // Zeros pack to very little, so the archive itself would fit on the medium. Only the sum of
    // the unpacked sizes, 3000000 against 1048576 bytes free, can lead to the refusal.
    ASSERT_TRUE(Write(zeros + QStringLiteral("/a.htm"), QByteArray(3'000'000, '\0')));
    const QString archive = m_root.filePath(QStringLiteral("zeros"));
    ASSERT_EQ(Tool({QStringLiteral("a"), archive, zeros + u"/*"}).exitCode, 0);
    const QString small = Folder("small");
    // $1 is the mount point, $2 the tool and $3 the archive; the "sh" passed ahead of them fills
    // $0. The tool's exit code is printed as "rc=", because the script's own code is that of the
    // final ls. A failed mount leaves with 77.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=1m none \"$1\" || exit 77; \"$2\" e \"$3\" \"$1/out/\"; "
        "echo \"rc=$?\"; ls -A \"$1\"");
    const Ran ran =
        RunProgram(QStringLiteral("unshare"),
                   {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                    QStringLiteral("sh"), small, QStringLiteral(DRAVOLIN_LZH_TOOL),
                    archive + QStringLiteral(".lzh")});
    // Reached when unshare is missing or not permitted, or when the mount fails; the tool's own
    // failure does not come this way.
    if (ran.exitCode != 0) {
        GTEST_SKIP() << "no mount namespace here: " << ran.output.toStdString();
    }
    // The whole output is compared. Nothing follows "rc=1", so ls found nothing on the medium, not
    // even the "out" folder.
    EXPECT_EQ(
        ran.output,
        QStringLiteral(
            "dravolin-lzh: 書庫のファイルの合計 3000000 バイトが展開先の空き容量 1048576 バイトを"
            "超えるため、展開しません\nrc=1\n"));
}

// The kernel kills the tool (SIGXFSZ) in the middle of writing a member: no cut-off member shows
// in the store; at most a temporary (where the file system has no unnamed files) that the next
// start of the program clears.
TEST_F(Interop, AKilledExtractionLeavesNothingTheNextStartKeeps) {
    const QString big = Folder("big");
    for (int i = 0; i < 4; ++i) {
        // Random bytes that differ by seed, 2 MiB per member: twice the file size limit set below,
        // so the limit is hit inside a member and not between two.
        ASSERT_TRUE(Write(big + QStringLiteral("/%1.bin").arg(i), Random(2 << 20, i)));
    }
    const QString archive = m_root.filePath(QStringLiteral("big"));
    ASSERT_EQ(Tool({QStringLiteral("a"), archive, big + u"/*"}).exitCode, 0);
    const QString program = Folder("program");
    const QString html = HtmlFolder(program);
    ASSERT_TRUE(QDir().mkpath(html));

    QProcess tool;
    // Runs in the child between fork and exec. The limits bind the tool alone; the archive above
    // was packed without them.
    tool.setChildProcessModifier([] {
        const rlimit file{1 << 20, 1 << 20};
        // No core file, which could otherwise be written for a process killed by this signal.
        const rlimit core{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &file);
        ::setrlimit(RLIMIT_CORE, &core);
    });
    tool.start(QStringLiteral(DRAVOLIN_LZH_TOOL),
               {QStringLiteral("e"), archive + QStringLiteral(".lzh"), html + u'/'});
    ASSERT_TRUE(tool.waitForFinished(30000));
    // The tool must really have died of the signal. An ordinary exit would mean that the case was
    // not tested.
    ASSERT_EQ(tool.exitStatus(), QProcess::CrashExit);
    const QStringList left = Entries(html);
    // The list may be empty; then the loop does nothing and the cleanup below must report 0.
    for (const QString& name : left) {
        EXPECT_TRUE(IsTemporaryName(name)) << name.toStdString();
        QFile file(html + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // As the next start sees them: long after the kill.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-120),
                                     QFileDevice::FileModificationTime));
    }
    // The count must equal what was left, so the cleanup removed each leftover, and the folder is
    // empty afterwards.
    EXPECT_EQ(RemoveLeftoverTemporaries(program, program + QStringLiteral("/iniKLB.ini"),
                                        QDateTime::currentDateTime()),
              left.size());
    EXPECT_TRUE(Entries(html).isEmpty());
}

// Killed at moments spread over an extraction of many tiny members, where one thread makes and
// writes the members' files while another names them: every file that shows is whole, the
// members before it all show, and nothing else (at most a temporary the next start clears).
TEST_F(Interop, AKilledExtractionOfTinyMembersShowsOnlyWholeOnes) {
    constexpr int kMembers = 2000;
    const QString tiny = Folder("tiny");
    QStringList names;
    for (int i = 0; i < kMembers; ++i) {
        names.append(QStringLiteral("p%1.gif").arg(i, 4, 10, QChar(u'0')));
        // The seed is the member's number, so content written under another member's name is
        // noticed.
        ASSERT_TRUE(Write(tiny + u'/' + names.back(), Random(126, static_cast<quint32>(i))));
    }
    const QString archive = m_root.filePath(QStringLiteral("tiny"));
    ASSERT_EQ(Tool({QStringLiteral("a"), archive, tiny + u"/*"}).exitCode, 0);
    // Counts the rounds in which the kill came before the last file was in place; only those test
    // an interrupted extraction.
    int cutShort = 0;
    for (const int killAt : {1, 300, 900, 1600}) {
        SCOPED_TRACE(testing::Message() << "killed once " << killAt << " files show");
        const QString out = Folder("out");
        // Folder returns the same path in each round, so the files of the round before must go
        // first, or they would count as shown.
        QDir(out).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out));
        QProcess tool;
        tool.start(QStringLiteral(DRAVOLIN_LZH_TOOL),
                   {QStringLiteral("e"), archive + QStringLiteral(".lzh"), out + u'/'});
        ASSERT_TRUE(tool.waitForStarted(10000));
        QDir folder(out);
        // Waits by looking again and again, with no pause, until enough files are there or the
        // tool has ended; the work is all in the condition. Hidden files are counted too. The cap
        // on looks ends the loop if the number is never reached.
        for (int look = 0; look < 100000 && tool.state() == QProcess::Running &&
                           folder.entryList(QDir::Files | QDir::Hidden).size() < killAt;
             ++look) {
        }
        ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
        // The folder is read only after the tool is gone, so nothing changes between the listing
        // and the comparison.
        ASSERT_TRUE(tool.waitForFinished(30000));
        QStringList shown;
        for (const QString& name : Entries(out)) {
            if (!IsTemporaryName(name)) {
                shown.append(name);
            }
        }
        cutShort += shown.size() < kMembers ? 1 : 0;
        // Compares with the first names in archive order: if three files show, they must be p0000,
        // p0001 and p0002. A gap, as when p0002 shows without p0001, fails.
        EXPECT_EQ(shown, names.mid(0, shown.size()));
        for (const QString& name : shown) {
            // ASSERT ends the test at the first damaged file, where EXPECT could print up to 2000
            // of them.
            ASSERT_EQ(ReadAll(out + u'/' + name), ReadAll(tiny + u'/' + name))
                << name.toStdString();
        }
    }
    // Not every kill may land before the end on a fast machine, but most do.
    EXPECT_GE(cutShort, 2);
}

// Under a limit of 64 open files (a script's ulimit) an extraction of many tiny members, which on
// several cores holds a few hundred members' files open at once, still makes every member whole.
TEST_F(Interop, ALowLimitOnOpenFilesStillExtractsEveryMember) {
    constexpr int kMembers = 1000;
    const QString tiny = Folder("tiny");
    for (int i = 0; i < kMembers; ++i) {
        ASSERT_TRUE(Write(tiny + QStringLiteral("/p%1.gif").arg(i, 4, 10, QChar(u'0')),
                          Random(126, static_cast<quint32>(i))));
    }
    const QString archive = m_root.filePath(QStringLiteral("tiny"));
    ASSERT_EQ(Tool({QStringLiteral("a"), archive, tiny + u"/*"}).exitCode, 0);
    const QString out = Folder("out");
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // Set in the child only, so the test process keeps its own limit. With the hard limit at 64 as
    // well, a tool without special rights cannot raise the soft one again.
    tool.setChildProcessModifier([] {
        const rlimit files{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &files);
    });
    tool.start(QStringLiteral(DRAVOLIN_LZH_TOOL),
               {QStringLiteral("e"), archive + QStringLiteral(".lzh"), out + u'/'});
    ASSERT_TRUE(tool.waitForFinished(60000));
    // The merged output is cut to 300 bytes, as a failure could print a line per member.
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAll().left(300).toStdString();
    // The names are compared first, so a missing member is reported as such and not as differing
    // content.
    ASSERT_EQ(Entries(out), Entries(tiny));
    for (const QString& name : Entries(tiny)) {
        ASSERT_EQ(ReadAll(out + u'/' + name), ReadAll(tiny + u'/' + name)) << name.toStdString();
    }
}

// "a" under a low limit on open files, as "e" works under one: small members and large ones
// (which workers would otherwise hold open) all arrive.
TEST_F(Interop, ALowLimitOnOpenFilesStillPacksEveryFile) {
    const QString mixed = Folder("mixed");
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(Write(mixed + QStringLiteral("/p%1.gif").arg(i, 3, 10, QChar(u'0')),
                          Random(126, static_cast<quint32>(i))));
    }
    for (int i = 0; i < 24; ++i) {
        ASSERT_TRUE(Write(mixed + QStringLiteral("/l%1.htm").arg(i, 2, 10, QChar(u'0')),
                          Listing(2500 + i)));
    }
    for (const int limit : {16, 64}) {
        SCOPED_TRACE(limit);
        const QString archive = m_root.filePath(QStringLiteral("limited%1.lzh").arg(limit));
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.setChildProcessModifier([limit] {
            const rlimit files{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            ::setrlimit(RLIMIT_NOFILE, &files);
        });
        tool.start(QStringLiteral(DRAVOLIN_LZH_TOOL),
                   {QStringLiteral("a"), archive, mixed + u"/*"});
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAll().left(300).toStdString();
        const QString out = Folder(qPrintable(QStringLiteral("limited-out%1").arg(limit)));
        ASSERT_EQ(
            RunProgram(QStringLiteral("lhasa"), {QStringLiteral("xq"), archive}, out).exitCode, 0);
        ASSERT_EQ(Entries(out), Entries(mixed));
        for (const QString& name : Entries(mixed)) {
            ASSERT_EQ(ReadAll(out + u'/' + name), ReadAll(mixed + u'/' + name))
                << name.toStdString();
        }
    }
}

// The tool is started for every archive a script checks or extracts; a process that loads Qt's
// libraries (and ICU, glib and pcre2 under them) spends most of a small archive's time on that.
TEST(ArchiverTool, LoadsNoQt) {
    // ldd also lists the libraries that other libraries pull in, so an indirect dependency is seen
    // too.
    const Ran libraries = RunProgram(QStringLiteral("ldd"), {QStringLiteral(DRAVOLIN_LZH_TOOL)});
    ASSERT_EQ(libraries.exitCode, 0) << libraries.output.toStdString();
    // Guards the checks below, which look for absent names and would pass on an empty list.
    EXPECT_TRUE(libraries.output.contains(QStringLiteral("libc.so"))) << "no list of libraries";
    for (const char* library : {"libQt6", "libicu", "libglib", "libpcre2"}) {
        EXPECT_FALSE(libraries.output.contains(QString::fromLatin1(library)))
            << libraries.output.toStdString();
    }
}

} // namespace
