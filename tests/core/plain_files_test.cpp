/*
 * Checks which entries of a folder PlainFilesIn returns, in what order, and how it reports a
 * folder it could not read. The parameterised test has Make create one entry of a given kind
 * beside an ordinary file, then compares the whole list returned. The later tests take the rules
 * for names on their own: IsPlainFileName on strings, and posix::IsUtf8 on raw bytes with Qt's
 * conversion as the measure. Entries are made from raw bytes, since one of the names is not text
 * that a QString could carry back unchanged.
 */
#include "core/atomic_file.h"
#include "core/plain_files.h"
#include "core/posix/utf8.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

enum class Entry { Plain, LinkToFile, DanglingLink, LinkToFolder, Fifo, Folder, Socket };

// One row: Make creates fileName as an entry of the given kind, and listed says whether
// PlainFilesIn must return it.
struct ListerCase {
    const char* name;
    QByteArray fileName; // in the file system's bytes
    Entry entry;
    bool listed;
};

class Lister : public testing::TestWithParam<ListerCase> {
protected:
    // A fatal failure here makes gtest skip the test body but not TearDown; m_made is then still
    // empty, and unlink on an empty path merely fails.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    // QTemporaryDir cannot spell a name that is no text, so it could not remove it.
    void TearDown() override { ::unlink(m_made.constData()); }

    void Make(const QByteArray& fileName, Entry entry) {
        const QByteArray path = QFile::encodeName(m_folder.path()) + '/' + fileName;
        // Recorded before anything is created, so TearDown has the path even when an assertion
        // ends this method early.
        m_made = path;
        switch (entry) {
        case Entry::Plain:
            ASSERT_TRUE(WriteFileAtomically(m_folder.path(), fileName, "bytes"));
            break;
        case Entry::LinkToFile:
            // The target lies in m_outside, so m_folder gains the link alone; a target beside the
            // link would be a plain file listed in its own right.
            ASSERT_TRUE(WriteFileAtomically(m_outside.filePath(QStringLiteral("target")), "x"));
            ASSERT_EQ(
                ::symlink(
                    QFile::encodeName(m_outside.filePath(QStringLiteral("target"))).constData(),
                    path.constData()),
                0);
            break;
        case Entry::DanglingLink:
            ASSERT_EQ(::symlink("/nonexistent/target", path.constData()), 0);
            break;
        case Entry::LinkToFolder:
            ASSERT_EQ(::symlink(QFile::encodeName(m_outside.path()).constData(), path.constData()),
                      0);
            break;
        case Entry::Fifo:
            // Nothing opens the other end, so a lister that opened the fifo for ordinary blocking
            // reads would hang here.
            ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
            break;
        case Entry::Folder:
            // TearDown's unlink cannot remove a folder; this one goes when m_folder removes itself
            // with its contents.
            ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
            break;
        case Entry::Socket: {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(s, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // Strictly less leaves one byte over: address starts zeroed, so the copied path stays
            // zero-terminated.
            ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
            std::copy(path.begin(), path.end(), address.sun_path);
            // bind is what creates the entry in the file system, and closing the descriptor leaves
            // it there.
            ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ::close(s);
            break;
        }
        }
    }

    QTemporaryDir m_folder;
    QTemporaryDir m_outside;
    QByteArray m_made;
};

// Each entry stands beside a plain file, which is always listed: the lister's answer for the
// entry alone is whether it appears too.
TEST_P(Lister, TakesPlainRegularFilesOnly) {
    const ListerCase& c = GetParam();
    ASSERT_TRUE(WriteFileAtomically(m_folder.path(), "10820031113.htm", "listing"));
    Make(c.fileName, c.entry);

    // The sort goes by UTF-16 units, which agrees with code point order for the listed names here:
    // "a.gif" follows "10820031113.htm" because 'a' is 0x61 and '1' is 0x31.
    QStringList expected{QStringLiteral("10820031113.htm")};
    if (c.listed) {
        expected.append(QFile::decodeName(c.fileName));
        expected.sort();
    }
    // Starts as false, so the true checked below must have been set by the call.
    bool folderRead = false;
    EXPECT_EQ(PlainFilesIn(m_folder.path(), &folderRead), expected);
    EXPECT_TRUE(folderRead);
}

// The links, fifo, folder and socket carry ordinary names, so only their kind can keep them out;
// the last five rows are regular files, so only their names can. LinkToAFile leads to a real file,
// which a lister that followed links would return.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lister,
    testing::Values(ListerCase{"Plain", "a.gif", Entry::Plain, true},
                    ListerCase{"JapaneseName", "写真 1.jpg", Entry::Plain, true},
                    ListerCase{"LinkToAFile", "10820031114.htm", Entry::LinkToFile, false},
                    ListerCase{"DanglingLink", "10820031115.htm", Entry::DanglingLink, false},
                    ListerCase{"LinkToAFolder", "b.gif", Entry::LinkToFolder, false},
                    ListerCase{"Fifo", "10820031116.htm", Entry::Fifo, false},
                    ListerCase{"Folder", "10820031117.htm", Entry::Folder, false},
                    ListerCase{"Socket", "c.gif", Entry::Socket, false},
                    ListerCase{"HiddenFile", ".hidden.htm", Entry::Plain, false},
                    ListerCase{"ProgramTemporary", ".dravolin-tmp-10820031113.htm", Entry::Plain,
                               false},
                    ListerCase{"Backslashes", "..\\..\\evil.htm", Entry::Plain, false},
                    ListerCase{"ControlCharacter", "bell\a.htm", Entry::Plain, false},
                    ListerCase{"NotText", "\x82\xa0.gif", Entry::Plain, false}),
    RowName());

TEST(Lister, AMissingFolderListsNothingAndSaysSo) {
    QTemporaryDir folder;
    bool folderRead = true;
    EXPECT_TRUE(PlainFilesIn(folder.filePath(QStringLiteral("missing")), &folderRead).isEmpty());
    EXPECT_FALSE(folderRead);
    ASSERT_TRUE(WriteFileAtomically(folder.filePath(QStringLiteral("file")), "x"));
    EXPECT_TRUE(PlainFilesIn(folder.filePath(QStringLiteral("file")), &folderRead).isEmpty());
    EXPECT_FALSE(folderRead);
}

TEST(Lister, NamesComeInCodePointOrder) {
    QTemporaryDir folder;
    // A half-width katakana (U+FF71) comes before a character past U+FFFF, which UTF-16's order
    // would put first.
    for (const char* name :
         {"b.gif", "B.gif", "a.gif", "写真.jpg", "10820031113.htm", "\U0001F4FA.gif", "ｱ.gif"}) {
        ASSERT_TRUE(WriteFileAtomically(folder.path(), name, "x"));
    }
    // In UTF-16, U+1F4FA begins with the unit 0xD83D, which is below 0xFF71; as code points,
    // 0xFF71 is below 0x1F4FA, so the katakana name comes first.
    EXPECT_EQ(PlainFilesIn(folder.path()),
              (QStringList{QStringLiteral("10820031113.htm"), QStringLiteral("B.gif"),
                           QStringLiteral("a.gif"), QStringLiteral("b.gif"), Text("写真.jpg"),
                           Text("ｱ.gif"), Text("\U0001F4FA.gif")}));
}

TEST(PlainFileName, OnlyOneNameOfAFile) {
    struct Row {
        QString name;
        bool plain;
    };
    // Backslash is refused as well as slash, although Linux allows it within a name. The control
    // characters include 0x7F, which lies above the printable ASCII range and not below it like
    // the newline.
    const Row rows[] = {
        {QStringLiteral("10820031113.htm"), true},
        {Text("写真 1.jpg"), true},
        {QStringLiteral(".."), false},
        {QStringLiteral("."), false},
        {QString(), false},
        {QStringLiteral("../x.htm"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("..\\x.htm"), false},
        {QStringLiteral("a\nb.htm"), false},
        {QStringLiteral("a\x7f.htm"), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsPlainFileName(row.name), row.plain) << row.name.toStdString();
    }
}

// Which names count as text decides which files are listed; the rule must be Qt's, which turns
// the names back into paths.
TEST(Utf8, ValidExactlyWhereQtReadsTheBytesBack) {
    // The malformed rows sit just outside what UTF-8 allows: ED A0 80 would be U+D800 and F4 90 80
    // 80 would be U+110000. The literal "\x80" is split from "abc" because a hex escape would
    // otherwise take in those letters as digits.
    const QByteArray rows[] = {
        "plain.htm",
        "\xe5\x86\x99\xe7\x9c\x9f.jpg", // 写真
        "\xf0\x9f\x93\xba",             // U+1F4FA
        "\xef\xbf\xbf",                 // U+FFFF, a noncharacter
        "\xc0\x80",                     // an overlong zero
        "\xe0\x80\xaf",                 // an overlong slash
        "\xed\xa0\x80",                 // a surrogate
        "\xf4\x90\x80\x80",             // past U+10FFFF
        "\xe5\x86",                     // cut short
        "\x80"
        "abc",                  // a stray continuation byte
        "\x82\xa0",             // CP932
        "\xf8\x88\x80\x80\x80", // a five-byte form
    };
    for (const QByteArray& raw : rows) {
        // Malformed bytes do not survive the trip: decoding puts a replacement character in their
        // place, which encodes to other bytes than those read.
        const bool qtReadsBack = QFile::encodeName(QFile::decodeName(raw)) == raw;
        EXPECT_EQ(posix::IsUtf8(raw.toStdString()), qtReadsBack) << raw.toHex().toStdString();
    }
}

} // namespace
