/*
 * Checks reading and writing of the settings file iniKLB.ini down to its bytes: look-up of values,
 * cutting of long ones, encodings, line ends and the cases where writing must be refused. The
 * parameterised tests give each row a fresh SettingsFolder, filled from a fixture or left without
 * a file, then call its ini object and compare the value returned or the whole file. Reads fall
 * back to the caller's default, and writes answer 1 for success and 0 for refusal or failure. The
 * last tests take up the encoding of single lines, where reader and writer must judge the same
 * bytes alike.
 */
#include "core/ini_format.h"
#include "core/modinifile.h"
#include "support/settings_folder.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The count is of repeats, not bytes: "あ" repeated 85 times is 255 bytes in UTF-8 and 170 in
// CP932.
QString Repeated(const char* utf8, qsizetype count) {
    return Text(utf8).repeated(count);
}

// Gives the fixture's raw bytes. Expected results are built from them by replacing one spot, so a
// change to any other line of the file fails the comparison.
QByteArray Fixture(const char* name) {
    return ReadAll(QStringLiteral(DRAVOLIN_FIXTURES "/ini/") + Text(name));
}

// The byte order mark is written in front, as the expected files must begin with one. The text
// ends at its first null unit.
QByteArray Utf16(const char16_t* text, QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(QString::fromUtf16(text));
}

TEST(IniFilePath, JoinsFolderAndNameWithOneSeparator) {
    // A separator is added only where the folder does not already end in one. The root folder is
    // the edge case: it must give "/iniKLB.ini" and not "//iniKLB.ini".
    for (const auto& [folder, path] : std::vector<std::pair<const char*, const char*>>{
             {"/opt/dravolin", "/opt/dravolin/iniKLB.ini"},
             {"/opt/dravolin/", "/opt/dravolin/iniKLB.ini"},
             {"/", "/iniKLB.ini"}}) {
        EXPECT_EQ(modIniFile(Text(folder)).IniFilePath(), Text(path));
    }
}

struct IntCase {
    const char* name;
    const char* fixture; // nullptr: no settings file
    const char* section;
    const char* key;
    // Where a stored number is expected, this is mostly a different number, so that a failed
    // look-up cannot pass for a found value.
    std::int32_t defaultValue;
    std::int32_t expected;
};

class ReadIniIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(ReadIniIntTest, ReadsAsThePrivateProfileFunctionDoes) {
    const IntCase& c = GetParam();
    SettingsFolder program(c.fixture);
    EXPECT_EQ(program.ini.ReadIniInt(Text(c.section), Text(c.key), c.defaultValue), c.expected);
}

// Three near cases differ: a value without digits gives 0 even though the default is 5, an empty
// value gives the default 5, and trailing letters are dropped after the digits. Large numbers wrap
// to 32 bits, so 4294967297, which is 2^32 + 1, would read as 1. Names match whatever their case,
// and blanks around names and values do not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadIniIntTest,
    testing::Values(IntCase{"MissingFile", nullptr, "Past", "windowstate", 2, 2},
                    IntCase{"MissingSection", "names.ini", "Set", "left", 4000, 4000},
                    IntCase{"MissingKey", "numbers.ini", "Set", "bottom", 2200, 2200},
                    IntCase{"NamesInOtherCase", "names.ini", "Past", "place", 0, 3},
                    IntCase{"BlanksAroundNameAndValue", "names.ini", "PAST", "vhf", 0, 2},
                    IntCase{"FirstOfDuplicateSectionsWins", "names.ini", "Past", "windowstate", 2,
                            2},
                    IntCase{"Negative", "numbers.ini", "Set", "left", 4000, -60},
                    IntCase{"TrailingLettersIgnored", "numbers.ini", "Set", "top", 2200, 12},
                    IntCase{"NoDigitsGivesZero", "numbers.ini", "Set", "x", 5, 0},
                    IntCase{"EmptyValueGivesDefault", "numbers.ini", "Set", "empty", 5, 5},
                    IntCase{"WrapsTo32Bits", "numbers.ini", "Set", "wrap", 0, 1},
                    IntCase{"PlusSign", "numbers.ini", "Set", "plus", 0, 7},
                    IntCase{"QuotesRemoved", "numbers.ini", "Set", "quoted", 0, 42},
                    IntCase{"CrLfLine", "endings.ini", "A", "a", 0, 1},
                    IntCase{"LfLine", "endings.ini", "A", "b", 0, 2},
                    IntCase{"CrLineWithoutFinalEnd", "endings.ini", "A", "c", 0, 3},
                    IntCase{"ByteOrderMarkSkipped", "bom.ini", "Past", "place", 0, 5}),
    RowName());

struct TextCase {
    const char* name;
    const char* fixture;
    const char* section;
    const char* key;
    // Also subject to the reader's rules: trailing blanks are dropped from it and it is cut to the
    // same length as a stored value.
    QString defaultValue;
    QString expected;
};

class ReadIniTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ReadIniTextTest, ReadsAsThePrivateProfileFunctionDoes) {
    const TextCase& c = GetParam();
    SettingsFolder program(c.fixture);
    // An empty value that is present comes back empty here and does not give way to the default,
    // unlike in ReadIniInt.
    EXPECT_EQ(program.ini.ReadIniText(Text(c.section), Text(c.key), c.defaultValue), c.expected);
}

// Values are cut to 255 bytes, counted in the file's encoding and at a character's edge. "あ" takes
// three bytes in UTF-8, so 85 of them fill 255 exactly; in CP932 it takes two, so 127 make 254 and
// one more would pass the limit. With no file the count is in UTF-8, where the lone surrogate
// costs three bytes and leaves room for 252 letters. One matching pair of quotes is taken off and
// the blanks inside it stay, while unmatched quotes are part of the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadIniTextTest,
    testing::Values(
        TextCase{"MissingFile", nullptr, "Past", "savelzhdir", Text("c:\\"), Text("c:\\")},
        TextCase{"MissingSection", "names.ini", "Ken", "hokk", Text("False"), Text("False")},
        TextCase{"MissingKeyDefaultLosesTrailingBlanks", "names.ini", "Past", "scname-4",
                 Text("最新  "), Text("最新")},
        TextCase{"LongDefaultCut", nullptr, "Past", "scurl-4", Repeated("a", 300),
                 Repeated("a", 255)},
        TextCase{"EmptyValueIsNotDefault", "names.ini", "Past", "savedir", Text("x"), {}},
        TextCase{
            "DoubleQuotesKeepInnerBlanks", "names.ini", "Past", "SCNAME-0", {}, Text("  quoted  ")},
        TextCase{"SingleQuotes", "names.ini", "Past", "scname-1", {}, Text("single")},
        TextCase{"UnmatchedQuotesKept", "names.ini", "Past", "scname-2", {}, Text("\"unbalanced'")},
        TextCase{"EmptyQuotes", "names.ini", "Past", "scname-3", Text("x"), {}},
        TextCase{
            "LongAsciiCutTo255Bytes", "long_utf8.ini", "Past", "scurl-0", {}, Repeated("a", 255)},
        TextCase{"Utf8CutAtCharacter", "long_utf8.ini", "Past", "scname-0", {}, Repeated("あ", 85)},
        TextCase{"Cp932Text", "cp932.ini", "Past", "scname-4", {}, Text("最新")},
        TextCase{"Cp932CutAtCharacter", "cp932.ini", "Past", "scurl-0", {}, Repeated("あ", 127)},
        TextCase{"Cp932LaterSection", "cp932.ini", "KEN", "HOKK", Text("False"), Text("True")},
        // Cut values are always the start of the value, also where the file's encoding cannot
        // hold a character.
        TextCase{"Cp932CutKeepsWhatCp932CannotHold", "cp932.ini", "Past", "scname-0",
                 Text("😀") + Repeated("あ", 200), Text("😀") + Repeated("あ", 125)},
        TextCase{"Utf8CutKeepsALoneSurrogate", nullptr, "Past", "scname-0",
                 QString(QChar(0xD800)) + Repeated("a", 300),
                 QString(QChar(0xD800)) + Repeated("a", 252)},
        TextCase{"Utf16LittleEndian", "utf16le.ini", "Past", "scname-0", {}, Text("お気に入り")},
        TextCase{"Utf16BigEndian", "utf16be.ini", "Ken", "hokk", Text("False"), Text("True")},
        TextCase{
            "Utf8BesideAStrayByte", "stray_byte.ini", "Past", "scname-0", {}, Text("お気に入り")}),
    RowName());

struct Write {
    const char* section;
    const char* key;
    const char* value;
};

struct WriteCase {
    const char* name;
    const char* fixture;
    // Carried out in this order on the same file, so a later write works on the result of the
    // earlier ones.
    std::vector<Write> writes;
    // The complete bytes of the file, not just the changed line, so lost comments, moved lines or
    // altered line ends are found as well.
    QByteArray expected;
};

class WriteIniTextTest : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteIniTextTest, RewritesTheFileAsExpected) {
    const WriteCase& c = GetParam();
    SettingsFolder program(c.fixture);
    for (const Write& w : c.writes) {
        // 1 means the value was stored. A refused write does not stop the test, so the comparison
        // of the file still runs and shows what came of it.
        EXPECT_EQ(program.ini.WriteIniText(Text(w.section), Text(w.key), Text(w.value)), 1);
    }
    EXPECT_EQ(ReadAll(program.ini.IniFilePath()), c.expected);
}

// An existing key keeps its own spelling and its line end, a new key goes into its section, and a
// missing section is added at the end of the file. Control characters become one blank each: the
// CR and LF in "a\r\n[Ken]" turn into two blanks, so a value cannot start a new line or section.
// In endings.ini "c=3" has no line end, so it gets one before "d=4" is added. In a CP932 file only
// the line whose text does not fit is written as UTF-8; the others keep their bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteIniTextTest,
    testing::Values(
        WriteCase{"FirstWriteHoldsOnlyThatKey",
                  nullptr,
                  {{"Past", "place", "8"}},
                  "[Past]\r\nplace=8\r\n"},
        WriteCase{"KeepsCommentsUnknownLinesAndOrder",
                  "comments.ini",
                  {{"Past", "place", "8"},
                   {"PAST", "vhf", "2"},
                   {"Main", "left", "100"},
                   {"Set", "top", "-60"}},
                  "; carried over from the old machine\n[Past]\nPLACE=8\n"
                  "; favourites below\nscurl-0=http://a.example/\nvhf=2\n"
                  "not a setting\n\n[Set]\nleft=4000\ntop=-60\n[Main]\nleft=100\n"},
        WriteCase{"ControlCharactersBecomeBlanks",
                  nullptr,
                  {{"Past", "scname-0", "a\r\n[Ken]\thokk=True\x7F"}},
                  "[Past]\r\nscname-0=a  [Ken] hokk=True \r\n"},
        WriteCase{"FirstOfDuplicatesIsChanged",
                  "duplicates.ini",
                  {{"past", "place", "8"}, {"Past", "vhf", "3"}},
                  "[Past]\r\nPLACE=8\r\nplace=2\r\nvhf=3\r\n[Set]\r\nleft=1\r\n[past]\r\n"
                  "place=3\r\n"},
        WriteCase{"LineEndsKeptNewLineTakesTheFirst",
                  "endings.ini",
                  {{"A", "d", "4"}, {"A", "b", "5"}},
                  "[A]\r\na=1\nb=5\rc=3\r\nd=4\r\n"},
        // The file's first line end is a lone CR; before a blank LF line it would end the new
        // line and the blank line as one CRLF.
        WriteCase{"NewLineEndsAsTheLineBeforeIt",
                  "lone_cr.ini",
                  {{"Set", "top", "2"}},
                  "; note\r[Set]\nleft=1\ntop=2\n\n[Past]\nplace=1\n"},
        WriteCase{"ByteOrderMarkKept",
                  "bom.ini",
                  {{"Past", "vhf", "1"}},
                  "\xEF\xBB\xBF[Past]\r\nplace=5\r\nvhf=1\r\n"},
        WriteCase{
            "Cp932FileStaysCp932",
            "cp932.ini",
            {{"Past", "place", "1"}, {"Past", "scname-0", "番組"}},
            Fixture("cp932.ini").replace("[Ken]", "place=1\r\nscname-0=\x94\xD4\x91\x67\r\n[Ken]")},
        WriteCase{"WhatCp932CannotHoldIsWrittenAsUtf8",
                  "cp932.ini",
                  {{"Past", "scname-4", "最新😀"}},
                  Fixture("cp932.ini").replace("scname-4=\x8D\xC5\x90\x56", "scname-4=最新😀")},
        WriteCase{"Utf16LittleEndianStaysSo",
                  "utf16le.ini",
                  {{"Past", "place", "3"}, {"Set", "left", "1"}},
                  Utf16(u"; お気に入り\r\n[Past]\r\nplace=3\r\nscname-0=お気に入り\r\n"
                        u"[Ken]\r\nhokk=True\r\n[Set]\r\nleft=1\r\n",
                        QStringConverter::Utf16LE)},
        WriteCase{"Utf16BigEndianStaysSo",
                  "utf16be.ini",
                  {{"Past", "scname-0", "番組"}},
                  Utf16(u"; お気に入り\r\n[Past]\r\nplace=8\r\nscname-0=番組\r\n"
                        u"[Ken]\r\nhokk=True\r\n",
                        QStringConverter::Utf16BE)},
        WriteCase{"StrayByteCostsNoOtherLine",
                  "stray_byte.ini",
                  {{"Past", "place", "9"}},
                  Fixture("stray_byte.ini").replace("place=8", "place=9")}),
    RowName());

TEST(WriteIniText, ReadsBackWhatItWroteWithoutCaching) {
    SettingsFolder program(nullptr);
    const modIniFile& ini = program.ini;
    // There is no settings file yet, so this first write has to create it.
    ASSERT_EQ(
        ini.WriteIniText(QStringLiteral("Set"), QStringLiteral("left"), QStringLiteral("-60")), 1);
    EXPECT_EQ(ini.ReadIniInt(QStringLiteral("Set"), QStringLiteral("left"), 4000), -60);

    // Written whole, read back cut.
    const QString favourite = QStringLiteral("http://a.example/") + Repeated("x", 283);
    ASSERT_EQ(ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("scurl-0"), favourite), 1);
    // The cut belongs to reading alone: the file must hold all 300 characters.
    EXPECT_TRUE(ReadAll(ini.IniFilePath()).contains(favourite.toUtf8()));
    // The text is plain ASCII, so 255 bytes are also 255 characters.
    EXPECT_EQ(ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("scurl-0"), {}),
              favourite.first(255));

    ASSERT_EQ(ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("scname-4"), Text("最新")),
              1);
    EXPECT_EQ(ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("scname-4"), {}),
              Text("最新"));

    // Another writer's change is seen at the next read.
    QFile file(ini.IniFilePath());
    // Changes the file behind the object's back, as another program would, and drops the [Past]
    // section altogether.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Set]\nleft=7\n");
    file.close();
    EXPECT_EQ(ini.ReadIniInt(QStringLiteral("Set"), QStringLiteral("left"), 4000), 7);
    // The key written earlier is gone from the file, so the default must come back. A remembered
    // value would still give "最新".
    EXPECT_EQ(ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("scname-4"), Text("無")),
              Text("無"));
}

TEST(WriteIniText, ReplacesTheFileByRenameAndLeavesNoTemporaryFile) {
    SettingsFolder program("bom.ini");
    const QString path = program.ini.IniFilePath();
    const QString before = program.folder.filePath(QStringLiteral("before.ini"));
    // A hard link gives the old file a second name. After a replacement by rename that name still
    // leads to the old bytes, while the settings path leads to the new file.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(before).constData()),
              0);
    ASSERT_EQ(program.ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"),
                                       QStringLiteral("6")),
              1);
    // Writing in place would have changed the old file seen through the link.
    EXPECT_EQ(ReadAll(before), QByteArray("\xEF\xBB\xBF[Past]\r\nplace=5\r\n"));
    EXPECT_EQ(ReadAll(path), QByteArray("\xEF\xBB\xBF[Past]\r\nplace=6\r\n"));
    // Only the two known names may stand in the folder, hidden files included, so a forgotten
    // temporary is found.
    EXPECT_EQ(QDir(program.folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("before.ini"), QStringLiteral("iniKLB.ini")}));
}

TEST(WriteIniText, RefusesNamesThatCouldNotBeReadBack) {
    SettingsFolder program(nullptr);
    // Each pair would read back as something else. A "]" ends the section name early, "=" splits
    // the key, a line break starts a new line, a leading ";" makes a comment and a leading "[" a
    // section header. A key of blanks is empty once they are trimmed.
    for (const auto& [section, key] :
         std::vector<std::pair<const char*, const char*>>{{"Pa]st", "place"},
                                                          {"Past", "pl=ace"},
                                                          {"Past", "pl\nace"},
                                                          {"Pa\rst", "place"},
                                                          {"", "place"},
                                                          {"Past", "  "},
                                                          {"Past", ";place"},
                                                          {"Past", "[place"}}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(program.ini.WriteIniText(Text(section), Text(key), QStringLiteral("1")), 0);
    }
    // The refusal has to come before anything is written: not even an empty settings file may
    // appear.
    EXPECT_FALSE(QFile::exists(program.ini.IniFilePath()));
}

TEST(WriteIniText, ReportsFailureAndKeepsWhatStands) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The folder itself does not exist. Writing must fail and report 0, and reading must still
    // give the default.
    const modIniFile missingFolder(folder.filePath(QStringLiteral("gone")));
    EXPECT_EQ(missingFolder.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"),
                                         QStringLiteral("1")),
              0);
    EXPECT_EQ(missingFolder.ReadIniInt(QStringLiteral("Past"), QStringLiteral("place"), 9), 9);

    // A settings path that cannot be read as a file is not replaced.
    const modIniFile blocked(folder.path());
    // A folder takes the place of the settings file, so there is something at the path that can be
    // neither read as settings nor replaced by a file.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("iniKLB.ini")));
    EXPECT_EQ(
        blocked.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("1")),
        0);
    EXPECT_TRUE(QFileInfo(blocked.IniFilePath()).isDir());
}

// What stands at the settings path and what a reader must make of it.
struct UnreadableCase {
    const char* name;
    // Gets the settings path while nothing stands there and puts the unreadable thing in its
    // place.
    std::function<void(const QString& path)> make;
};

class UnreadableSettingsTest : public testing::TestWithParam<UnreadableCase> {};

// Each of these once blocked, read without limit, or was rewritten from a wrong reading.
TEST_P(UnreadableSettingsTest, ReadsDefaultsAtOnceAndNeverRewrites) {
    // Started without a fixture, because make needs the settings path to be free.
    SettingsFolder program(nullptr);
    const QString path = program.ini.IniFilePath();
    GetParam().make(path);
    QFileInfo before(path);
    // isFile() is false for a FIFO and for a link to a device, so their contents are not read
    // here: the first would block and the second has no end.
    const QByteArray bytesBefore = before.isFile() ? ReadAll(path) : QByteArray();

    // Unreadable is a state of its own. Treating such a file as missing would let a write start a
    // new one over settings that are still there.
    EXPECT_EQ(program.ini.FileState(), IniFileState::Unreadable);
    EXPECT_EQ(program.ini.ReadIniInt(QStringLiteral("Past"), QStringLiteral("place"), 0), 0);
    EXPECT_EQ(
        program.ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("scname-4"), Text("最新")),
        Text("最新"));
    // Reading gives way to defaults but writing is refused, since a file rebuilt from a failed
    // reading would lose what it held.
    EXPECT_EQ(program.ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"),
                                       QStringLiteral("8")),
              0);

    QFileInfo after(path);
    EXPECT_EQ(after.isSymLink(), before.isSymLink());
    EXPECT_EQ(after.isFile(), before.isFile());
    if (after.isFile() && !after.isSymLink()) {
        EXPECT_EQ(ReadAll(path), bytesBefore);
    }
    // The name must be the only entry left. The System filter is needed for QDir to list a FIFO or
    // a device at all.
    EXPECT_EQ(QDir(program.folder.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList(QStringLiteral("iniKLB.ini")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableSettingsTest,
    testing::Values(
        UnreadableCase{"Fifo",
                       [](const QString& path) {
                           ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                       }},
        UnreadableCase{"LinkToDevZero",
                       [](const QString& path) {
                           // A link to a device that yields zero bytes for ever; a reader without
                           // a limit would never come back.
                           ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
                       }},
        UnreadableCase{"Folder", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }},
        UnreadableCase{"OverOneMebibyte",
                       [](const QString& path) {
                           QFile file(path);
                           ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                           // These 17 bytes put the file over the limit once kMaxIniFileBytes of
                           // filler follow. They hold a proper setting, so a reader that merely
                           // stopped at the limit would return 3 where the test wants the default
                           // 0.
                           file.write("[Past]\r\nplace=3\r\n");
                           file.write(QByteArray(kMaxIniFileBytes, ';'));
                       }},
        UnreadableCase{"Utf16WithAnOddByte",
                       [](const QString& path) {
                           QByteArray bytes = Fixture("utf16be.ini");
                           // UTF-16 text has an even number of bytes. One extra byte in the middle
                           // makes the length odd and shifts the pairs behind it, so the rest
                           // would decode to other characters.
                           bytes.insert(bytes.size() / 2, '\xC7');
                           QFile file(path);
                           ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                           file.write(bytes);
                       }},
        UnreadableCase{"Utf16WithoutMark",
                       [](const QString& path) {
                           // Without a byte order mark the file does not announce its encoding,
                           // and it must be left alone instead of being rewritten from a guess.
                           ASSERT_TRUE(QFile::copy(
                               QStringLiteral(DRAVOLIN_FIXTURES "/ini/utf16_no_mark.ini"), path));
                       }}),
    RowName());

TEST(WriteIniText, WritesThroughALinkTheUserMade) {
    SettingsFolder program(nullptr);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("settings.ini"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DRAVOLIN_FIXTURES "/ini/bom.ini"), target));
    // The settings path is now a link to a file in another folder, as for a user who keeps the
    // settings elsewhere.
    ASSERT_TRUE(QFile::link(target, program.ini.IniFilePath()));

    EXPECT_EQ(program.ini.ReadIniInt(QStringLiteral("Past"), QStringLiteral("place"), 0), 5);
    ASSERT_EQ(program.ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"),
                                       QStringLiteral("6")),
              1);
    // The link must survive and its target take the change; replacing the link would leave the
    // user's real file out of date.
    EXPECT_TRUE(QFileInfo(program.ini.IniFilePath()).isSymLink());
    EXPECT_EQ(ReadAll(target), QByteArray("\xEF\xBB\xBF[Past]\r\nplace=6\r\n"));
    EXPECT_EQ(program.ini.ReadIniInt(QStringLiteral("Past"), QStringLiteral("place"), 0), 6);
    // The target's folder is checked because a temporary made beside the real file would be left
    // there and not beside the link.
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList(QStringLiteral("settings.ini")));
}

// CP932 bytes that happen to be valid UTF-8 would read back as UTF-8: such a line is written as
// UTF-8 instead (the mojibake of a UTF-8 "ああ" read as CP932 is one).
TEST(WriteIniText, Cp932TextThatLooksLikeUtf8ReadsBack) {
    SettingsFolder program("cp932.ini");
    QStringDecoder cp932("windows-31j");
    // The six bytes also decode as three CP932 characters of two bytes each. Encoding that text in
    // CP932 would give the same six bytes, which a reader trying UTF-8 first would take for "ああ".
    const QString value = cp932.decode(QByteArray("\xE3\x81\x82\xE3\x81\x82"));
    ASSERT_FALSE(cp932.hasError());
    ASSERT_EQ(program.ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("scname-0"), value),
              1);
    EXPECT_EQ(program.ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("scname-0"), {}),
              value);
    // Another line of the file must still read as CP932, so the encoding is settled line by line
    // and the UTF-8 line does not change how the rest is read.
    EXPECT_EQ(program.ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("scname-4"), {}),
              Text("最新"));
}

// A line is UTF-8 only when it is valid UTF-8 by the standard: an overlong form, a surrogate or a
// value past U+10FFFF is not, and such a line is the code page's. The writer judges bytes by the
// same rule, so a CP932 line whose bytes are of these forms reads back as the text it was.
struct Utf8FormCase {
    const char* name;
    // The value's raw bytes. They are read as a C string, so a row cannot contain a zero byte.
    const char* bytes;
    bool utf8;
};

class Utf8FormTest : public testing::TestWithParam<Utf8FormCase> {};

TEST_P(Utf8FormTest, ReaderAndWriterTakeOneRule) {
    const Utf8FormCase& c = GetParam();
    const QByteArray value(c.bytes);
    // Only the value is in question, as the section header and the key are ASCII and look the same
    // in both encodings.
    const std::optional<IniDocument> document =
        ParseIniBytes(QByteArrayLiteral("[Past]\r\nscname-0=") + value + "\r\n");
    ASSERT_TRUE(document);
    // The line end after the value must not count as a further, empty line.
    ASSERT_EQ(document->lines.size(), 2);
    EXPECT_EQ(document->lines[1].encoding, c.utf8 ? IniEncoding::Utf8 : IniEncoding::Cp932);
    if (c.utf8) {
        EXPECT_EQ(document->lines[1].text, QStringLiteral("scname-0=") + QString::fromUtf8(value));
        // Valid UTF-8 is settled by the reading alone; what follows is the way back for lines in
        // the code page.
        return;
    }
    QStringDecoder cp932("windows-31j");
    // Qt's decoder gives the text these bytes stand for in the code page, independently of the
    // reader being tested.
    const QString text = cp932.decode(value);
    ASSERT_FALSE(cp932.hasError());
    EXPECT_EQ(document->lines[1].text, QStringLiteral("scname-0=") + text);
    // A CP932 file is needed here, so that the writer has to choose between keeping the code page
    // and turning to UTF-8.
    SettingsFolder program("cp932.ini");
    ASSERT_EQ(program.ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("scname-0"), text),
              1);
    // Had the writer and the reader judged these bytes differently, the text would come back
    // changed.
    EXPECT_EQ(program.ini.ReadIniText(QStringLiteral("Past"), QStringLiteral("scname-0"), {}),
              text);
}

// The false rows lie just outside what the standard allows and would pass a check that looks only
// at lead and continuation bytes. C1 BF, for example, has the shape of a two-byte character but
// would spell U+007F, which fits in one byte. U+10FFFF is the last code point, so the row that
// reaches it is accepted and the one past it is not.
INSTANTIATE_TEST_SUITE_P(
    Forms, Utf8FormTest,
    testing::Values(Utf8FormCase{"ThreeBytes", "\xE3\x81\x82", true},
                    Utf8FormCase{"FourBytes", "\xF0\x9F\x93\xBA", true},
                    Utf8FormCase{"LastCodePoint", "\xF4\x8F\xBF\xBF", true},
                    Utf8FormCase{"OverlongTwoBytes", "\xC1\xBF", false},
                    Utf8FormCase{"OverlongThreeBytes", "\xE0\x9F\xBF", false},
                    Utf8FormCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", false},
                    Utf8FormCase{"HighSurrogate", "\xED\xA0\x81", false},
                    Utf8FormCase{"LowSurrogate", "\xED\xBF\xBF", false},
                    Utf8FormCase{"PastLastCodePoint", "\xF4\x90\x82\xA0", false}),
    RowName());

} // namespace
