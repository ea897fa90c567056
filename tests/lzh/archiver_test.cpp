/*
 * These tests drive the archiver in process, by command lines handed to Unlha, and judge it by its
 * result, its report and the files on disk. A round trip goes from the source folder through Pack
 * to html.lzh on the medium and through Unpack to the store, where names and bytes are compared.
 * Damaged, hostile and oversized archives are built byte by byte instead and written in place of a
 * packed one. The folders live in a temporary directory that belongs to one test, so tests share
 * no state. The rows of a table within a test do share it, so what an earlier row could spoil is
 * reset, often by deleting it, before the next one runs.
 */
#include "core/posix/atomic_file.h"
#include "lzh/archive.h"
#include "lzh/format.h"
#include "lzh_fixtures.h"
#include "platform/archiver.h"

#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace lzh_fixtures;

// Zero in result is success; the tests ask only for zero or not zero, never for a particular error
// number. The text is the report as it fitted the caller's buffer.
struct Outcome {
    int result = 0;
    QString text;
};

// Runs one command line against a buffer of exactly the given size. One byte more than Unlha is
// told about is allocated and set to '#', so a write at index size shows up in every test that
// comes through here. The text is read up to its first NUL, so it relies on Unlha ending its
// report within size. With the default of 1024 a long report arrives cut to 1023 bytes at most,
// which is why tests with many members look at its start.
Outcome Call(const QString& line, std::size_t size = 1024) {
    std::vector<char> output(size + 1, '#');
    const int result = Unlha(nullptr, line.toUtf8().constData(), output.data(), size);
    EXPECT_EQ(output[size], '#') << "wrote past the buffer";
    return {result, QString::fromUtf8(output.data())};
}

// Nothing inside the path is escaped, so a path passed here must not hold a quote itself. The
// quotes keep a path with spaces together as one argument.
QString Quoted(const QString& path) {
    return u'"' + path + u'"';
}

// The three folders stand at different depths under one root. The store lies two levels down, so a
// member name that climbs out by one or two steps still lands inside the temporary directory,
// where a test can see it.
class Archiver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(Source()));
        ASSERT_TRUE(QDir().mkpath(Medium()));
        ASSERT_TRUE(QDir().mkpath(Store()));
    }
    QString Source() const { return m_root.filePath(QStringLiteral("source")); }
    QString Medium() const { return m_root.filePath(QStringLiteral("medium/Kelbrin")); }
    QString Store() const { return m_root.filePath(QStringLiteral("store/html")); }

    // The callers' command lines: "a" with the archive name without extension, "e" into a
    // folder named with its trailing separator.
    Outcome Pack(const QString& archive = QStringLiteral("html")) const {
        return Call(QStringLiteral("a ") + Quoted(Medium() + u'/' + archive) + u' ' +
                    Quoted(Source() + QStringLiteral("/*")));
    }
    // The slash is added here, so callers pass the archive alone. Unlike Pack, this takes the full
    // path with its extension, since tests also extract archives under other names.
    Outcome Unpack(const QString& archive) const {
        return Call(QStringLiteral("e ") + Quoted(archive) + u' ' + Quoted(Store() + u'/'));
    }
    QString ArchivePath() const { return Medium() + QStringLiteral("/html.lzh"); }

    QTemporaryDir m_root;
};

TEST_F(Archiver, WhatIsPackedComesBackByteForByteWithItsTime) {
    // The time has whole seconds and no fraction, so it can be compared for equality after passing
    // through a header that keeps seconds.
    const QDateTime when(QDate(2026, 12, 20), QTime(11, 15, 42));
    for (const Content& content : Contents()) {
        const QString path = Source() + u'/' + QString::fromLatin1(content.name);
        ASSERT_TRUE(Write(path, content.bytes));
        SetModified(path, when);
    }
    const Outcome packed = Pack();
    ASSERT_EQ(packed.result, 0) << packed.text.toStdString();
    // Nothing but the archive may be left on the medium: a temporary file that the run forgot to
    // rename or remove would make this list longer.
    EXPECT_EQ(Entries(Medium()), QStringList{QStringLiteral("html.lzh")});

    const Outcome listed = Call(QStringLiteral("l ") + Quoted(ArchivePath()));
    ASSERT_EQ(listed.result, 0) << listed.text.toStdString();
    EXPECT_TRUE(listed.text.contains(QStringLiteral("-lh5- ")));
    // Equal packed and original sizes show that the random member was stored, as packing it would
    // not have made it smaller; the -lh5- above shows that others were compressed. Both roads are
    // thus covered before extraction.
    EXPECT_TRUE(listed.text.contains(QStringLiteral("-lh0-      40000      40000"))) // random
        << listed.text.toStdString();
    EXPECT_EQ(Call(QStringLiteral("t ") + Quoted(ArchivePath())).result, 0);

    const Outcome unpacked = Unpack(ArchivePath());
    ASSERT_EQ(unpacked.result, 0) << unpacked.text.toStdString();
    for (const Content& content : Contents()) {
        const QString path = Store() + u'/' + QString::fromLatin1(content.name);
        EXPECT_EQ(ReadAll(path), content.bytes) << content.name;
        EXPECT_EQ(QFileInfo(path).lastModified(), when) << content.name;
    }
    // The loop above finds each expected file; the count adds that no further one was made.
    EXPECT_EQ(Entries(Store()).size(), static_cast<qsizetype>(Contents().size()));
}

// Small and large stores take different roads: a few kilobytes are decoded on the calling
// thread, megabytes in batches on the workers, and tiny members among large ones share batches.
// Every road gives back every file whole, in order, with nothing left over.
TEST_F(Archiver, StoresOfEverySizeComeBackWhole) {
    struct Case {
        const char* what;
        int files;
        int rows; // of a listing, some 130 bytes each
    };
    // What the rows come to: 40 files of 126 bytes are about 5 KB, 1000 of them 126 KB, and the
    // third row's 400 listings of some 16 KB about 6 MB. When batch sizes or thread thresholds in
    // the archiver change, these figures have to be checked again, or a row may quietly take
    // another road than the one it is there for.
    const std::array<Case, 4> cases = {{
        {"a few tiny pictures", 40, 0},
        {"many tiny pictures", 1000, 0},
        {"a store of megabytes", 600, 120},
        // Packed ahead on the workers, stored when packing does not pay, and one member that
        // passes the write buffer before its header is mended.
        {"large members among tiny ones", 30, 2600},
    }};
    for (const Case& c : cases) {
        // Each row's archive afresh: "a" adds to one that is there.
        QFile::remove(ArchivePath());
        // Both folders are emptied because the rows reuse the names: after the row of 1000 files,
        // f0600 to f0999 would still be there to be packed along with the 600 of the next.
        QDir(Source()).removeRecursively();
        QDir().mkpath(Source());
        QDir(Store()).removeRecursively();
        QDir().mkpath(Store());
        QStringList names;
        for (int i = 0; i < c.files; ++i) {
            // Four digits with leading zeros make the order of creation the order by name too,
            // which the comparison of names with Entries below depends on.
            const QString name = QStringLiteral("f%1.dat").arg(i, 4, 10, QChar(u'0'));
            // Tiny members stand between large ones, as pictures among listings.
            const bool large = c.rows > 2000;
            // The first condition that holds decides, so the order matters. In the last row file 1
            // is 3 MiB of random bytes, files 0, 6, 12, 18 and 24 are 300000 random bytes, files
            // 3, 9, 15, 21 and 27 fall through to 126 bytes, and the other 19 are listings of 2600
            // to 2606 rows. In the third row each file whose number divides by 3 is tiny; in the
            // first two, with no rows, all are.
            const QByteArray bytes = large && i == 1       ? Random(3 << 20, 1)
                                     : large && i % 6 == 0 ? Random(300000, static_cast<quint32>(i))
                                     : c.rows > 0 && i % 3 != 0
                                         ? Listing(c.rows + i % 7)
                                         : Random(126, static_cast<quint32>(i));
            ASSERT_TRUE(Write(Source() + u'/' + name, bytes));
            names.append(name);
        }
        ASSERT_EQ(Pack().result, 0) << c.what;
        const Outcome checked = Call(QStringLiteral("t ") + Quoted(ArchivePath()));
        EXPECT_EQ(checked.result, 0) << c.what;
        EXPECT_EQ(Unpack(ArchivePath()).result, 0) << c.what;
        EXPECT_EQ(Entries(Store()), names) << c.what;
        for (const QString& name : names) {
            // ASSERT ends the test at the first file that differs, where EXPECT could print a
            // failure for each of a thousand.
            ASSERT_EQ(ReadAll(Store() + u'/' + name), ReadAll(Source() + u'/' + name))
                << c.what << ": " << name.toStdString();
        }
    }
}

TEST_F(Archiver, PacksOnlyTheNormalFilesThePatternNames) {
    ASSERT_TRUE(Write(Source() + QStringLiteral("/a.htm"), "a"));
    ASSERT_TRUE(Write(Source() + QStringLiteral("/b.gif"), "b"));
    ASSERT_TRUE(Write(Source() + QStringLiteral("/.hidden"), "h"));
    ASSERT_TRUE(QDir().mkpath(Source() + QStringLiteral("/folder")));
    // A link would pack what it points at, from anywhere; a FIFO would wait for a writer.
    ASSERT_TRUE(Write(m_root.filePath(QStringLiteral("outside.htm")), "secret"));
    ASSERT_TRUE(QFile::link(m_root.filePath(QStringLiteral("outside.htm")),
                            Source() + QStringLiteral("/link.htm")));
    // The names of the link and the FIFO end in .htm and match "*" and "*.*" like a.htm does, so
    // only their kind can keep them out of the archive.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Source() + QStringLiteral("/fifo.htm")).constData(), 0600),
              0);
    struct Case {
        const char* pattern;
        QStringList members;
    };
    const std::array<Case, 3> cases = {{
        {"*", {QStringLiteral("a.htm"), QStringLiteral("b.gif")}},
        {"*.*", {QStringLiteral("a.htm"), QStringLiteral("b.gif")}},
        {"*.gif", {QStringLiteral("b.gif")}},
    }};
    for (const Case& c : cases) {
        // Without this the second row would add to the first row's archive, and "*.gif" would
        // still extract a.htm as a member kept from before.
        QFile::remove(Medium() + QStringLiteral("/x.lzh"));
        const Outcome packed =
            Call(QStringLiteral("a ") + Quoted(Medium() + QStringLiteral("/x")) + u' ' +
                 Quoted(Source() + u'/' + QString::fromLatin1(c.pattern)));
        ASSERT_EQ(packed.result, 0) << c.pattern;
        QDir().mkpath(Store());
        // The store is removed and not made again, so the extraction also has to create the folder
        // it is pointed at. It also keeps the files of the row before out of the comparison.
        QDir(Store()).removeRecursively();
        ASSERT_EQ(Unpack(Medium() + QStringLiteral("/x.lzh")).result, 0);
        EXPECT_EQ(Entries(Store()), c.members) << c.pattern;
    }
}

// Looks at the raw bytes in the archive as well as at the names that come back, since a writer and
// reader that shared a wrong encoding would still agree with each other.
TEST_F(Archiver, NamesTravelAsCp932WhenTheyCanElseAsUtf8) {
    const QString japanese = QStringLiteral("東京の番組表.htm");
    const QString beyond = QStringLiteral("テレビ📺.htm"); // no CP932 code for the emoji
    ASSERT_TRUE(Write(Source() + u'/' + japanese, "j"));
    ASSERT_TRUE(Write(Source() + u'/' + beyond, "e"));
    ASSERT_EQ(Pack().result, 0);
    const QByteArray archive = ReadAll(ArchivePath());
    // Six characters of two bytes each, followed by the plain extension. The last escape ends
    // where it should because the dot after it is no hexadecimal digit.
    EXPECT_TRUE(archive.contains("\x93\x8c\x8b\x9e\x82\xcc\x94\xd4\x91\x67\x95\x5c.htm"));
    EXPECT_TRUE(archive.contains(beyond.toUtf8()));
    ASSERT_EQ(Unpack(ArchivePath()).result, 0);
    // The katakana name comes first because its first character, U+30C6, sorts before U+6771.
    EXPECT_EQ(Entries(Store()), (QStringList{beyond, japanese}));
    // 表 ends in 0x5C, the byte of "\": the name is decoded before it is split.
    EXPECT_EQ(ReadAll(Store() + u'/' + japanese), "j");
}

// A file over the member limit (sparse, so it takes no room) and one whose reads fail with an I/O
// error: the run fails on it, names it, and the archive of before stays.
TEST_F(Archiver, AFileThatCannotBePackedFailsTheRunAndKeepsTheOldArchive) {
    ASSERT_TRUE(Write(Source() + QStringLiteral("/good.htm"), Listing(50)));
    ASSERT_EQ(Pack().result, 0);
    const QByteArray before = ReadAll(ArchivePath());
    ASSERT_TRUE(Write(Source() + QStringLiteral("/more.htm"), Listing(60)));
    QFile huge(Source() + QStringLiteral("/huge.htm"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte over the limit, the smallest size that must be refused. An off-by-one in the
    // comparison would let it through.
    ASSERT_TRUE(huge.resize(static_cast<qint64>(lzh::kLargestMember) + 1));
    huge.close();
    const Outcome failed = Pack();
    EXPECT_NE(failed.result, 0);
    EXPECT_TRUE(failed.text.startsWith(
        QStringLiteral("huge.htm を読み込めません: ファイルが大きすぎます\n")))
        << failed.text.toStdString();
    // The run is all or nothing: more.htm could have been packed, yet the archive has to stay as
    // it was rather than gain the files that did work.
    EXPECT_EQ(ReadAll(ArchivePath()), before);
    EXPECT_EQ(Entries(Medium()), QStringList{QStringLiteral("html.lzh")});
}

TEST_F(Archiver, ExtractionReplacesSameNamedFilesAndKeepsOthers) {
    ASSERT_TRUE(Write(Source() + QStringLiteral("/same.htm"), "new"));
    ASSERT_EQ(Pack().result, 0);
    // The old content is longer than the new on purpose. Writing over it in place without cutting
    // the file would leave "new and longer".
    ASSERT_TRUE(Write(Store() + QStringLiteral("/same.htm"), "old and longer"));
    ASSERT_TRUE(Write(Store() + QStringLiteral("/other.htm"), "other"));
    ASSERT_EQ(Unpack(ArchivePath()).result, 0);
    EXPECT_EQ(ReadAll(Store() + QStringLiteral("/same.htm")), "new");
    EXPECT_EQ(ReadAll(Store() + QStringLiteral("/other.htm")), "other");
}

TEST_F(Archiver, NamesFromTheArchiveNeverLeaveTheFolder) {
    const QString archive = Medium() + QStringLiteral("/hostile.lzh");
    // Twelve members, of which five become files and seven are passed over without failing the
    // run. For the first five only the part after the last separator counts, with the slash, the
    // backslash and the byte 0xFF all taken as separators: "..\..\level0.txt" becomes level0.txt.
    // Passed over are "..", ".", the empty name, a name that ends in a slash, one with a control
    // character, a directory entry, and a member whose Unix mode 0xA1FF (octal 120777) marks a
    // symbolic link.
    ASSERT_TRUE(WriteArchive(archive, {
                                          Level2Member("../up.txt", "1"),
                                          Level2Member("/etc/absolute.txt", "2"),
                                          Level2Member("c:\\windows\\drive.txt", "3"),
                                          Level2Member("deep\xFFpath\xFF"
                                                       "ff.txt",
                                                       "4"),
                                          Level0Member("-lh0-", "..\\..\\level0.txt", "5"),
                                          Level2Member("..", "6"),
                                          Level2Member(".", "7"),
                                          Level2Member("", "8"),
                                          Level2Member("folder/", "9"),
                                          Level2Member("bell\x07.txt", "10"),
                                          Level0Member("-lhd-", "directory", ""),
                                          Level0Member("-lh0-", "link.txt", "/etc/passwd", 0xA1FF),
                                      }));
    // Taken after the archive is written and before anything is extracted, so that a difference
    // afterwards can only come from the extraction.
    const QStringList outside = Entries(m_root.path());
    const Outcome unpacked = Unpack(archive);
    EXPECT_EQ(unpacked.result, 0) << unpacked.text.toStdString();
    EXPECT_EQ(Entries(Store()),
              (QStringList{QStringLiteral("absolute.txt"), QStringLiteral("drive.txt"),
                           QStringLiteral("ff.txt"), QStringLiteral("level0.txt"),
                           QStringLiteral("up.txt")}));
    EXPECT_EQ(ReadAll(Store() + QStringLiteral("/level0.txt")), "5");
    // Two steps up from the store is the root, where "..\..\level0.txt" would land if followed;
    // one step up is the folder checked next, where "../up.txt" would.
    EXPECT_EQ(Entries(m_root.path()), outside);
    EXPECT_EQ(Entries(m_root.filePath(QStringLiteral("store"))),
              QStringList{QStringLiteral("html")});
}

TEST_F(Archiver, DamagedArchivesFailAndLeaveNoPartialFile) {
    ASSERT_TRUE(Write(Source() + QStringLiteral("/1.htm"), Listing(300)));
    ASSERT_TRUE(Write(Source() + QStringLiteral("/2.htm"), Listing(900)));
    ASSERT_TRUE(Write(Source() + QStringLiteral("/3.bin"), Random(5000, 3)));
    ASSERT_EQ(Pack().result, 0);
    const QByteArray good = ReadAll(ArchivePath());
    // The name sits in the second member's header, which makes it the anchor for the faults below:
    // just before it is still header, and 400 bytes on is inside that member's packed data.
    const qsizetype second = good.indexOf("2.htm");
    ASSERT_GT(second, 0);

    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList left; // members before the fault may stay, complete
        const char* said; // the report's first line
    };
    QByteArray flipped = good;
    flipped[second + 400] = static_cast<char>(flipped[second + 400] ^ 0x10);
    QByteArray badHeader = good;
    badHeader[second - 2] = static_cast<char>(badHeader[second - 2] ^ 1); // inside the header CRC
    QByteArray unsupported = good;
    // The method stands ahead of the name in the header, so the search starts 40 bytes before the
    // name to find the second member's method and not the first's. The replacement has the same
    // length, so no offset or size in the archive moves.
    unsupported.replace(unsupported.indexOf("-lh5-", second - 40), 5, "-lh1-");
    const std::array<Case, 6> cases = {{
        {"cut half-way",
         good.left(good.size() / 2),
         {QStringLiteral("1.htm")},
         "書庫が途中で切れています: 2.htm"},
        {"cut in the first header", good.left(10), {}, "LZH書庫ではありません"},
        {"data damaged", flipped, {QStringLiteral("1.htm")}, "CRCが合いません: 2.htm"},
        {"header damaged", badHeader, {QStringLiteral("1.htm")}, "書庫が壊れています"},
        // The method is covered by the header's CRC.
        {"unsupported method", unsupported, {QStringLiteral("1.htm")}, "書庫が壊れています"},
        {"not an archive",
         QByteArray("just some text, long enough to hold a header"),
         {},
         "LZH書庫ではありません"},
    }};
    for (const Case& c : cases) {
        QDir(Store()).removeRecursively();
        QDir().mkpath(Store());
        // A file of the damaged member's name is there beforehand. If extraction wrote into the
        // final name before it had checked the CRC, this content would be lost even though the run
        // reports a failure.
        ASSERT_TRUE(Write(Store() + QStringLiteral("/2.htm"), "kept"));
        const QString path = Medium() + QStringLiteral("/damaged.lzh");
        ASSERT_TRUE(Write(path, c.bytes));
        const Outcome unpacked = Unpack(path);
        EXPECT_NE(unpacked.result, 0) << c.what;
        EXPECT_TRUE(unpacked.text.startsWith(QString::fromUtf8(c.said) + u'\n'))
            << c.what << ": " << unpacked.text.toStdString();
        EXPECT_NE(Call(QStringLiteral("t ") + Quoted(path)).result, 0) << c.what;
        // Besides showing that no partial file is left, this shows that extraction stops at the
        // fault: 3.bin is intact in several rows, yet must not appear.
        EXPECT_EQ(Entries(Store()), c.left + QStringList{QStringLiteral("2.htm")}) << c.what;
        EXPECT_EQ(ReadAll(Store() + QStringLiteral("/2.htm")), "kept") << c.what;
        for (const QString& name : c.left) {
            EXPECT_EQ(ReadAll(Store() + u'/' + name), ReadAll(Source() + u'/' + name)) << c.what;
        }
    }
}

// Many tiny members are made by one thread and named by another, which has to drop the files
// made ahead of a member that fails its CRC: the members before it stay, whole, and no other.
TEST_F(Archiver, AFaultAmongManyTinyMembersStopsAtThatMember) {
    constexpr int kMembers = 300;
    constexpr int kDamaged = 170;
    QStringList names;
    for (int i = 0; i < kMembers; ++i) {
        names.append(QStringLiteral("f%1.dat").arg(i, 4, 10, QChar(u'0')));
        ASSERT_TRUE(Write(Source() + u'/' + names.back(), Random(126, static_cast<quint32>(i))));
    }
    ASSERT_EQ(Pack().result, 0);
    QByteArray archive = ReadAll(ArchivePath());
    // Random bytes are stored as they are: the member's data is found by its bytes.
    const qsizetype data = archive.indexOf(Random(126, kDamaged));
    ASSERT_GT(data, 0);
    // One bit is flipped in the middle of the 126 data bytes. The header stays valid, so the fault
    // can only come to light once the member's own CRC is checked.
    archive[data + 60] = static_cast<char>(archive[data + 60] ^ 0x01);
    const QString damaged = Medium() + QStringLiteral("/damaged.lzh");
    ASSERT_TRUE(Write(damaged, archive));

    const Outcome unpacked = Unpack(damaged);
    EXPECT_NE(unpacked.result, 0);
    EXPECT_TRUE(
        unpacked.text.startsWith(QStringLiteral("CRCが合いません: ") + names[kDamaged] + u'\n'))
        << unpacked.text.left(200).toStdString();
    EXPECT_EQ(Entries(Store()), names.mid(0, kDamaged));
    for (const QString& name : names.mid(0, kDamaged)) {
        ASSERT_EQ(ReadAll(Store() + u'/' + name), ReadAll(Source() + u'/' + name))
            << name.toStdString();
    }
}

// -lh5- data of blocks whose tables hold a single symbol, 'A': no bits per byte, so a few bytes
// stand for any size. Each block holds up to 65536 bytes.
std::string OneLetterBlocks(std::uint64_t size) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    const auto put = [&](std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            bits = (bits << 1) | ((value >> i) & 1);
            if (++count == 8) {
                out.push_back(static_cast<char>(bits));
                bits = 0;
                count = 0;
            }
        }
    };
    for (std::uint64_t left = size; left > 0;) {
        const std::uint64_t block = std::min<std::uint64_t>(left, 0x10000);
        // The count field has 16 bits, so a full block of 0x10000 is masked to 0.
        put(static_cast<std::uint32_t>(block & 0xFFFF), 16); // 0 stands for 65536
        // A count of 0 announces that no code lengths follow, only the one symbol used throughout.
        // The two tables after this are written the same way, with fields of 9 and of 4 bits.
        put(0, 5);
        put(0, 5); // the length table: one symbol
        put(0, 9);
        put('A', 9); // the code table: 'A' alone
        put(0, 4);
        put(0, 4); // the position table: one symbol
        left -= block;
    }
    // Zeros fill the last byte so that its bits get written. When the blocks end on a byte
    // boundary, count is 0 and this adds a whole zero byte, which no block needs.
    put(0, 8 - count);
    return out;
}

// A -lh5- member whose header claims declared bytes, all 'A', with the CRC of that many.
std::string OneLetterMember(const std::string& name, std::uint64_t declared, std::uint64_t made) {
    const std::string packed = OneLetterBlocks(made);
    std::uint16_t crc = 0;
    const std::string chunk(0x10000, 'A');
    // The CRC is carried from chunk to chunk, so even a declared size above the member limit needs
    // only 64 KiB of memory here.
    for (std::uint64_t left = declared; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        crc = lzh::Crc16(crc, reinterpret_cast<const std::uint8_t*>(chunk.data()), n);
        left -= n;
    }
    return lzh::Level2Header("-lh5-", name, packed.size(), declared, 1797732000, crc) + packed;
}

TEST_F(Archiver, ExtractionWritesNoMoreThanTheDeclaredSizeAndRefusesHugeMembers) {
    struct Case {
        const char* what;
        std::uint64_t declared;
        std::uint64_t made; // bytes the packed data could stand for
        bool extracted;
    };
    // In the second row 7 bytes of data could yield 65536 letters, but the header declares 1000;
    // extraction must stop there and succeed, and the surplus is no error. The last row is over
    // the member limit by a single byte.
    const std::array<Case, 3> cases = {{
        {"a megabyte from a few bytes", 1 << 20, 1 << 20, true},
        {"data standing for more than declared", 1000, 0x10000, true},
        {"above the limit", lzh::kLargestMember + 1, lzh::kLargestMember + 1, false},
    }};
    const QString path = Medium() + QStringLiteral("/bomb.lzh");
    for (const Case& c : cases) {
        QDir(Store()).removeRecursively();
        QDir().mkpath(Store());
        // Serves both outcomes: where the member is extracted this file has to be replaced, and
        // where it is refused it has to survive.
        ASSERT_TRUE(Write(Store() + QStringLiteral("/big.htm"), "kept"));
        ASSERT_TRUE(WriteArchive(path, {OneLetterMember("big.htm", c.declared, c.made)}));
        ASSERT_LT(QFileInfo(path).size(), 8000) << c.what;
        const Outcome unpacked = Unpack(path);
        EXPECT_EQ(Entries(Store()), QStringList{QStringLiteral("big.htm")}) << c.what;
        const QByteArray got = ReadAll(Store() + QStringLiteral("/big.htm"));
        if (c.extracted) {
            EXPECT_EQ(unpacked.result, 0) << c.what << ": " << unpacked.text.toStdString();
            EXPECT_EQ(got, QByteArray(static_cast<qsizetype>(c.declared), 'A')) << c.what;
        } else {
            EXPECT_NE(unpacked.result, 0) << c.what;
            EXPECT_TRUE(
                unpacked.text.startsWith(QStringLiteral("ファイルが大きすぎます: big.htm\n")))
                << unpacked.text.toStdString();
            EXPECT_EQ(got, "kept") << c.what;
        }
    }
}

// Archives of a few kilobytes whose members declare more than any store holds: refused from their
// headers alone, before a byte is decoded or written.
TEST_F(Archiver, ArchivesDeclaringMoreThanTheTotalLimitAreRefusedBeforeAnyWork) {
    struct Case {
        const char* what;
        const char* command;
        int members;
        std::uint64_t declaredEach;
    };
    // The 4 GiB member is above the limit for one member too, yet the report has to speak of the
    // total, so that check must come first. 64 members of 64 MiB make exactly 2 to the power of 32
    // bytes, a sum that would wrap to 0 in 32 bits and pass as harmless.
    const std::array<Case, 4> cases = {{
        {"a check of one member declaring 4 GiB", "t", 1, std::uint64_t{4} << 30},
        {"a check of 64 members of 64 MiB", "t", 64, lzh::kLargestMember},
        {"an extraction of 17 members of 64 MiB", "e", 17, lzh::kLargestMember},
        {"an extraction of 64 members of 64 MiB", "e", 64, lzh::kLargestMember},
    }};
    const QString path = Medium() + QStringLiteral("/bomb.lzh");
    for (const Case& c : cases) {
        std::vector<std::string> members;
        const std::string packed = OneLetterBlocks(0x10000);
        for (int i = 0; i < c.members; ++i) {
            const std::string name = "big" + std::to_string(i) + ".htm";
            // Each member's data stands for 65536 bytes, far short of what is declared, and its
            // CRC is just given as 0. Neither matters as long as the refusal comes before
            // decoding; the exact message expected below shows that it does.
            members.push_back(
                lzh::Level2Header("-lh5-", name, packed.size(), c.declaredEach, 1797732000, 0) +
                packed);
        }
        ASSERT_TRUE(WriteArchive(path, members));
        ASSERT_LT(QFileInfo(path).size(), 4000) << c.what;
        // Bears the first member's name, so a single byte written to the store would show as
        // changed content, not only as an extra file.
        ASSERT_TRUE(Write(Store() + QStringLiteral("/big0.htm"), "kept"));
        const Outcome outcome = c.command == std::string_view("t")
                                    ? Call(QStringLiteral("t ") + Quoted(path))
                                    : Unpack(path);
        EXPECT_NE(outcome.result, 0) << c.what;
        const QString expected =
            QStringLiteral(
                "書庫のファイルの合計 %1 バイトが上限の %2 バイトを超えるため、書庫を開きません\n")
                .arg(static_cast<std::uint64_t>(c.members) * c.declaredEach)
                .arg(lzh::kLargestArchiveTotal);
        EXPECT_TRUE(outcome.text.startsWith(expected))
            << c.what << ": " << outcome.text.toStdString();
        // No member may have been reported as good before the refusal.
        EXPECT_FALSE(outcome.text.contains(QStringLiteral("OK"))) << c.what;
        EXPECT_EQ(Entries(Store()), QStringList{QStringLiteral("big0.htm")}) << c.what;
        EXPECT_EQ(ReadAll(Store() + QStringLiteral("/big0.htm")), "kept") << c.what;
    }
}

TEST_F(Archiver, OutputIsCutAtACharacterBoundaryAndEndsInNul) {
    const QString missing = Medium() + QStringLiteral("/番組表.lzh");
    const QString full = Call(QStringLiteral("t ") + Quoted(missing)).text;
    ASSERT_TRUE(full.contains(QStringLiteral("番組表")));
    const QByteArray bytes = full.toUtf8();
    // Runs from a buffer with room for the NUL alone, which must give an empty text, up to one
    // that holds the whole report, so that each possible cut is tried, including those inside the
    // three-byte characters of the file name.
    for (std::size_t size = 1; size <= static_cast<std::size_t>(bytes.size()) + 1; ++size) {
        const Outcome cut = Call(QStringLiteral("t ") + Quoted(missing), size);
        EXPECT_NE(cut.result, 0);
        const QByteArray got = cut.text.toUtf8();
        EXPECT_LT(static_cast<std::size_t>(got.size()), size);
        // A character cut in half would be decoded to U+FFFD, whose bytes differ from the
        // report's, so the comparison by prefix fails on it.
        EXPECT_TRUE(bytes.startsWith(got)) << size;
        // Nothing of a character is lost short of the cut: the next one did not fit.
        EXPECT_GE(got.size() + 4,
                  std::min<qsizetype>(bytes.size(), static_cast<qsizetype>(size) - 1));
    }
}

TEST_F(Archiver, CommandLinesItDoesNotKnowFail) {
    // An empty line, an unknown command, too few arguments for a, e and l, and one too many for t:
    // all have to answer with the usage text instead of guessing at what was meant.
    for (const char* line : {"", "x \"a\"", "a \"only-archive\"", "e", "l", "t \"a\" \"b\""}) {
        const Outcome outcome = Call(QString::fromLatin1(line));
        EXPECT_NE(outcome.result, 0) << line;
        EXPECT_TRUE(outcome.text.startsWith(QStringLiteral("使い方:"))) << line;
    }
    // Called directly because Call always supplies a line and a buffer. With no buffer and size 0
    // there is no room even for a NUL, so the result alone can report the failure.
    EXPECT_NE(Unlha(nullptr, nullptr, nullptr, 0), 0);
}

// "a" leaves an archive holding what the pattern names: where it names no file, an archive that
// is there stays exactly as it was, and where there is none, one of no member is written (as
// other LZH tools write it), which lists and extracts as empty; the run says what matched nothing.
TEST_F(Archiver, APatternMatchingNothingLeavesTheArchiveAsItWasOrAnEmptyOne) {
    struct Case {
        const char* what;
        bool archiveBefore;
        const char* sourceFile; // in the folder besides nothing; nullptr: the folder is empty
        const char* pattern;
    };
    const std::array<Case, 4> cases = {{
        {"an empty folder, no archive", false, nullptr, "*"},
        {"an empty folder, an archive", true, nullptr, "*"},
        {"no name of the pattern, no archive", false, "a.htm", "*.gif"},
        {"no name of the pattern, an archive", true, "a.htm", "*.gif"},
    }};
    for (const Case& c : cases) {
        QDir(Medium()).removeRecursively();
        QDir().mkpath(Medium());
        QDir(Source()).removeRecursively();
        QDir().mkpath(Source());
        QByteArray before;
        if (c.archiveBefore) {
            // The file is packed and then deleted, so the archive holds one member that no row's
            // pattern can match any more. Were it left in the folder, "*" would find it and the
            // run would have something to add.
            ASSERT_TRUE(Write(Source() + QStringLiteral("/kept.htm"), Listing(20)));
            ASSERT_EQ(Pack().result, 0) << c.what;
            before = ReadAll(ArchivePath());
            ASSERT_TRUE(QFile::remove(Source() + QStringLiteral("/kept.htm")));
        }
        if (c.sourceFile != nullptr) {
            ASSERT_TRUE(Write(Source() + u'/' + QString::fromLatin1(c.sourceFile), "x"));
        }
        const Outcome outcome =
            Call(QStringLiteral("a ") + Quoted(Medium() + QStringLiteral("/html")) + u' ' +
                 Quoted(Source() + u'/' + QString::fromLatin1(c.pattern)));
        EXPECT_EQ(outcome.result, 0) << c.what;
        const QString summary = c.archiveBefore
                                    ? QStringLiteral("html.lzh: 加えるファイルはなく、元のまま "
                                                     "(ファイル 1 個)")
                                    : QStringLiteral("html.lzh: ファイル 0 個、0 -> 0 バイト");
        // The whole report is compared, so the order counts too: the summary first, then the line
        // naming the pattern that matched nothing.
        EXPECT_EQ(outcome.text, summary + u'\n' + Source() + u'/' + QString::fromLatin1(c.pattern) +
                                    QStringLiteral(" に合うファイルがありません\n"))
            << c.what;
        EXPECT_EQ(Entries(Medium()), QStringList{QStringLiteral("html.lzh")}) << c.what;
        if (c.archiveBefore) {
            EXPECT_EQ(ReadAll(ArchivePath()), before) << c.what;
        } else {
            // A zero byte where the next header would start is the end mark of an LZH archive, so
            // an archive without members is this one byte.
            EXPECT_EQ(ReadAll(ArchivePath()), QByteArray(1, '\0')) << c.what;
            EXPECT_EQ(Call(QStringLiteral("l ") + Quoted(ArchivePath())).result, 0) << c.what;
            // This folder lies on the medium itself, so it may only be made after the check above
            // that the medium holds nothing but the archive. The next row clears it away with the
            // rest.
            const QString out = Medium() + QStringLiteral("/out");
            EXPECT_EQ(Call(QStringLiteral("e ") + Quoted(ArchivePath()) + u' ' + Quoted(out + u'/'))
                          .result,
                      0)
                << c.what;
            EXPECT_TRUE(Entries(out).isEmpty()) << c.what;
        }
    }
}

// "a" over an archive that is there: members of the names added are replaced, the others kept
// byte for byte, whatever header level wrote them.
TEST_F(Archiver, AddingReplacesSameNamedMembersAndKeepsTheOthers) {
    const QDateTime old(QDate(2026, 12, 1), QTime(9, 0, 0));
    // The member to be replaced stands between the two that are kept, so replacing it means
    // closing a gap and not just cutting off the end.
    std::vector<std::string> members;
    members.push_back(Level0Member("-lh0-", "level0.htm", "from level 0"));
    members.push_back(Level2Member("same.htm", "the old one"));
    members.push_back(Level2Member("level2.htm", "from level 2"));
    ASSERT_TRUE(WriteArchive(ArchivePath(), members));
    ASSERT_TRUE(Write(Source() + QStringLiteral("/same.htm"), "the new one"));
    ASSERT_TRUE(Write(Source() + QStringLiteral("/added.htm"), Listing(400)));
    SetModified(Source() + QStringLiteral("/added.htm"), old);

    const Outcome added = Pack();
    ASSERT_EQ(added.result, 0) << added.text.toStdString();
    // Two of the three old members remain, and with the two files added the listing below has to
    // count 4.
    EXPECT_TRUE(added.text.contains(QStringLiteral("ほかに元からのファイル 2 個")))
        << added.text.toStdString();
    const Outcome listed = Call(QStringLiteral("l ") + Quoted(ArchivePath()));
    EXPECT_TRUE(listed.text.startsWith(QStringLiteral("4 個のファイルがあります")))
        << listed.text.toStdString();
    ASSERT_EQ(Call(QStringLiteral("t ") + Quoted(ArchivePath())).result, 0);
    ASSERT_EQ(Unpack(ArchivePath()).result, 0);
    struct Expected {
        const char* name;
        QByteArray bytes;
    };
    // Sorted by name, because the names collected from it are compared with the store's sorted
    // listing.
    const std::array<Expected, 4> expected = {{
        {"added.htm", Listing(400)},
        {"level0.htm", "from level 0"},
        {"level2.htm", "from level 2"},
        {"same.htm", "the new one"},
    }};
    QStringList names;
    for (const Expected& e : expected) {
        names.append(QString::fromLatin1(e.name));
        EXPECT_EQ(ReadAll(Store() + u'/' + names.last()), e.bytes) << e.name;
    }
    EXPECT_EQ(Entries(Store()), names);
    EXPECT_EQ(QFileInfo(Store() + QStringLiteral("/added.htm")).lastModified(), old);
    // The kept members' own bytes, headers and all, come first in their order.
    const QByteArray archive = ReadAll(ArchivePath());
    // The old same.htm is gone from between them, so the first and third members now follow each
    // other directly, and the new members come after.
    EXPECT_TRUE(archive.startsWith(QByteArray::fromStdString(members[0] + members[2])));
}

// An archive that "a" cannot read to its end is not written over: what its damaged part still
// holds would be lost.
TEST_F(Archiver, AddingToADamagedArchiveFailsAndKeepsIt) {
    // Something that is no archive, a member that ends two bytes early, and a sound member
    // followed by bytes that are neither a header nor the end mark. The last is the subtle one:
    // its member reads well, so the fault shows only to a reader that goes on to the end. Its
    // escape is the one byte 0x40, since the g after it is no hexadecimal digit.
    const std::array<QByteArray, 3> damaged = {
        QByteArray("no archive at all, but the user's own file"),
        QByteArray::fromStdString(Level2Member("a.htm", "aaaa")).chopped(2),
        QByteArray::fromStdString(Level2Member("a.htm", "aaaa") + "\x40garbage"),
    };
    ASSERT_TRUE(Write(Source() + QStringLiteral("/b.htm"), "b"));
    for (const QByteArray& bytes : damaged) {
        ASSERT_TRUE(Write(ArchivePath(), bytes));
        const Outcome outcome = Pack();
        EXPECT_NE(outcome.result, 0) << bytes.toStdString();
        EXPECT_TRUE(outcome.text.startsWith(ArchivePath() + QStringLiteral(" に追加できません: ")))
            << outcome.text.toStdString();
        EXPECT_EQ(ReadAll(ArchivePath()), bytes);
        EXPECT_EQ(Entries(Medium()), QStringList{QStringLiteral("html.lzh")});
    }
}

// "a" refuses to write what "e" would refuse to open: the files added (sparse, so they take no
// room) and the members kept count together against the same limit, before anything is read.
TEST_F(Archiver, AddingPastTheTotalLimitIsRefusedBeforeAnyWork) {
    struct Case {
        const char* what;
        int keptMembers; // declaring the largest member's size each
        int addedFiles;  // of the largest member's size each
    };
    // The limit lies below 17 times the largest member, and each row gets there differently: by
    // new files alone, by the sum of old and new, and by an archive that is over it already. No
    // kept name matches an added one, so nothing is replaced and all sizes count.
    const std::array<Case, 3> cases = {{
        {"17 files of 64 MiB", 0, 17},
        {"an archive of 16 members of 64 MiB and one file more", 16, 1},
        {"an archive of 17 members of 64 MiB and a tiny file", 17, 0},
    }};
    for (const Case& c : cases) {
        QDir(Source()).removeRecursively();
        QDir().mkpath(Source());
        QFile::remove(ArchivePath());
        std::uint64_t total = 0;
        if (c.keptMembers > 0) {
            std::vector<std::string> members;
            const std::string packed = OneLetterBlocks(0x10000);
            for (int i = 0; i < c.keptMembers; ++i) {
                members.push_back(lzh::Level2Header("-lh5-", "kept" + std::to_string(i) + ".htm",
                                                    packed.size(), lzh::kLargestMember, 1797732000,
                                                    0) +
                                  packed);
                total += lzh::kLargestMember;
            }
            ASSERT_TRUE(WriteArchive(ArchivePath(), members));
        }
        for (int i = 0; i < c.addedFiles; ++i) {
            QFile file(Source() + QStringLiteral("/big%1.htm").arg(i));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.resize(static_cast<qint64>(lzh::kLargestMember)));
            total += lzh::kLargestMember;
        }
        // The third row still needs a file to add: a pattern that matches nothing would leave the
        // archive alone and succeed, never reaching the limit.
        if (c.addedFiles == 0) {
            ASSERT_TRUE(Write(Source() + QStringLiteral("/tiny.htm"), "t"));
            total += 1;
        }
        const QByteArray before = ReadAll(ArchivePath());
        const Outcome outcome = Pack();
        EXPECT_NE(outcome.result, 0) << c.what;
        EXPECT_EQ(outcome.text,
                  QStringLiteral("書庫のファイルの合計 %1 バイトが上限の %2 バイトを超えるため、"
                                 "書庫に書き込みません\n")
                      .arg(total)
                      .arg(lzh::kLargestArchiveTotal))
            << c.what;
        EXPECT_EQ(ReadAll(ArchivePath()), before) << c.what;
        // In the row without an archive, the refusal must not leave an empty or partial one
        // behind.
        EXPECT_EQ(Entries(Medium()).size(), c.keptMembers > 0 ? 1 : 0) << c.what;
    }
}

// A killed extraction on a file system without unnamed files leaves the archiver's named
// temporaries; the next extraction into that folder removes those a minute old, and nothing else.
TEST_F(Archiver, ExtractionRemovesItsOwnStaleTemporaries) {
    ASSERT_TRUE(Write(Source() + QStringLiteral("/a.htm"), "a"));
    ASSERT_EQ(Pack().result, 0);
    const QString prefix = QString::fromLatin1(posix::kTemporaryPrefix);
    // Two minutes back, well past the minute after which a temporary counts as left over.
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-120);
    struct Case {
        QString name;
        bool old;
        bool removed;
    };
    // Only the first row meets both conditions, the full prefix with "lzh-" and the age. The
    // others each miss one: too young, a prefix without "lzh-", or no prefix at all.
    const std::array<Case, 5> cases = {{
        {prefix + QStringLiteral("lzh-k3x9"), true, true},
        {prefix + QStringLiteral("lzh-young"), false, false},
        {prefix + QStringLiteral("10820031113.htm.x1"), true, false}, // another writer's
        {QStringLiteral(".notes"), true, false},                      // the user's own
        {QStringLiteral("lzh-k3x9"), true, false},
    }};
    for (const Case& c : cases) {
        ASSERT_TRUE(Write(Store() + u'/' + c.name, "left"));
        // The time is set after the file is written, as writing would set it back to now.
        if (c.old) {
            SetModified(Store() + u'/' + c.name, stale);
        }
    }
    const QString linked = prefix + QStringLiteral("lzh-link");
    ASSERT_TRUE(QFile::link(Source() + QStringLiteral("/a.htm"), Store() + u'/' + linked));

    ASSERT_EQ(Unpack(ArchivePath()).result, 0);

    for (const Case& c : cases) {
        EXPECT_EQ(QFileInfo::exists(Store() + u'/' + c.name), !c.removed) << c.name.toStdString();
    }
    // Asked of the entry itself, because exists() follows a link and would answer for its target.
    EXPECT_TRUE(QFileInfo(Store() + u'/' + linked).isSymLink());
    EXPECT_EQ(ReadAll(Store() + QStringLiteral("/a.htm")), "a");
}

TEST(ArchiverAvailable, TheBuiltInArchiverCanRun) {
    EXPECT_TRUE(BuiltInArchiverAvailability().ArchiverAvailable());
}

} // namespace
