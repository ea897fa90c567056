// Member names and the packer's pattern on the C library alone, held against what Qt makes of the
// same bytes and patterns, which is what the archiver did before it left Qt.
#include "core/posix/cp932.h"
#include "lzh/format.h"
#include "lzh/pattern.h"

#include <QDir>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// The decoder is stateful, so a fresh one is built for each call. A lone lead byte left over from
// one input would otherwise join the first byte of the next.
QString FromQtCp932(const std::string& bytes) {
    QStringDecoder decoder("windows-31j");
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// The rule as it stood on Qt's converters: CP932 when the name goes there and back unchanged.
std::string QtEncodeName(const QString& name) {
    QStringEncoder encoder("windows-31j");
    const QByteArray encoded = encoder.encode(name);
    // Both checks are needed. The error flag catches a character that has no code, and the way
    // back catches one that was encoded as the code of some other character.
    if (!encoder.hasError() && FromQtCp932(encoded.toStdString()) == name) {
        return encoded.toStdString();
    }
    return Utf8(name);
}

// Every double-byte code of CP932 that Qt reads as one character.
std::vector<std::string> DoubleByteCodes() {
    std::vector<std::string> codes;
    // Lead bytes are 0x81 to 0x9F and 0xE0 to 0xFC, trail bytes 0x40 to 0xFC without 0x7F. That
    // makes 60 leads times 188 trails, 11280 pairs to try, of which the test below keeps the ones
    // Qt can read.
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) {
            continue;
        }
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const QString text = FromQtCp932(code);
            // U+FFFD and U+001A are what a converter puts in place of an unassigned code. The size
            // check drops pairs that were read as two characters.
            if (text.size() == 1 && text[0] != QChar(0xFFFD) && text[0] != QChar(0x1A)) {
                codes.push_back(code);
            }
        }
    }
    return codes;
}

TEST(Cp932, EveryDoubleByteCodeReadsAsQtReadsIt) {
    const std::vector<std::string> codes = DoubleByteCodes();
    // An assertion rather than an expectation: with an empty list the loop below would compare
    // nothing and the test would pass.
    ASSERT_GT(codes.size(), 7000U) << "Qt's converter knows no CP932";
    std::vector<std::string> differing;
    for (const std::string& code : codes) {
        if (posix::Cp932ToUtf8(code) != Utf8(FromQtCp932(code))) {
            differing.push_back(QByteArray::fromStdString(code).toHex().toStdString());
        }
    }
    // The operands after << are evaluated only when the check fails, so front() is not reached on
    // an empty vector.
    EXPECT_TRUE(differing.empty())
        << differing.size() << " codes differ, the first " << differing.front();
}

TEST(Cp932, NamesAreStoredAsQtStoredThem) {
    std::vector<std::string> differing;
    for (const std::string& code : DoubleByteCodes()) {
        const QString name = FromQtCp932(code) + QStringLiteral(".gif");
        // The stored bytes are compared with Qt's answer and not with the code the name was made
        // from, because two codes may read as one character and only one of them is written back.
        if (lzh::EncodeName(Utf8(name)) != QtEncodeName(name)) {
            differing.push_back(Utf8(name));
        }
    }
    EXPECT_TRUE(differing.empty())
        << differing.size() << " names differ, the first " << differing.front();
}

TEST(Cp932, StoredNamesReadBack) {
    struct Row {
        const char* name;
        const char* stored; // the bytes in the archive
    };
    const Row rows[] = {
        {"10820031113.htm", "10820031113.htm"},
        {"写真.jpg", "\x8e\xca\x90\x5e.jpg"},
        {"ソ表.gif", "\x83\x5c\x95\x5c.gif"}, // second bytes that are a backslash's
        {"ｱ.gif", "\xb1.gif"},
        {"\U0001F4FA.gif", "\U0001F4FA.gif"}, // no code in CP932: UTF-8
        {"é.gif", "é.gif"},
        // CP932 "\xc3\xbd" would read back as UTF-8 "ý".
        {"ﾃｽ.gif", "ﾃｽ.gif"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(lzh::EncodeName(row.name), row.stored) << row.name;
        // Encoding and reading have to agree on which of the two encodings a name is in, since the
        // stored bytes carry no mark here. Hence the way back is checked for UTF-8 rows too.
        EXPECT_EQ(lzh::ExtractName(lzh::EncodeName(row.name)), row.name) << row.name;
    }
}

TEST(Cp932, BytesOfNoCharacterReadAsReplacements) {
    EXPECT_EQ(lzh::DecodeName("\x82"), "\uFFFD");
    // A pair with no character is one unknown character, as Qt read it, not two.
    EXPECT_EQ(lzh::DecodeName("a\x85\x40z"), "a\uFFFDz");
    EXPECT_EQ(lzh::DecodeName("\x81\xad"), "\uFFFD");
    EXPECT_EQ(lzh::DecodeName("\x81\x40\x82"), "\u3000\uFFFD") << "a lead byte at the end";
    EXPECT_EQ(lzh::DecodeName("\xEF\xBB\xBFname"), "name") << "a byte-order mark is no part";
    // Everything up to and including the 0xFF byte is dropped as the folder part, and the rest is
    // read as CP932.
    EXPECT_EQ(lzh::ExtractName("dir\xFF\x82\xa0"), "あ");
    // A name with a control character in it gives an empty name, not a shortened one.
    EXPECT_EQ(lzh::ExtractName("bell\a"), "");
}

struct PatternRow {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(Pattern, MatchesAsTheWindowsFileFiltersDo) {
    // A semicolon takes precedence as separator and blanks around the pieces are dropped; without
    // one, a blank separates. A ']' straight after '[' or '[!' is a member of the set, so "[]]x"
    // matches "]x". An unclosed set matches nothing.
    const PatternRow rows[] = {
        {"*", "10820031113.htm", true},
        {"*.htm", "10820031113.htm", true},
        {"*.htm", "10820031113.HTM", true},
        {"*.htm", "10820031113.html", false},
        {"*.*", "noextension", false},
        {"?.gif", "a.gif", true},
        {"?.gif", "写.gif", true},
        {"?.gif", "ab.gif", false},
        {"[ab]*", "b.gif", true},
        {"[!ab]*", "b.gif", false},
        {"[a-c].gif", "B.gif", true},
        {"[]]x", "]x", true},
        {"[!]]", "a", true},
        {"*.gif;*.jpg", "x.jpg", true},
        {"*.gif *.jpg", "x.jpg", true},
        {"*.gif; *.jpg", "x.jpg", true},
        {"*.gif; *.jpg", "x.png", false},
        {"[abc", "a", false},
        {"[z-a]", "b", false},
        {"", "a", false},
        {"a.b", "axb", false},
        {"a+b(1)^$|{}", "a+b(1)^$|{}", true},
        {"*a*b", "xaYb", true},
        {"*]", "x]", true},
        {"Ａ*", "ａbc", true},
        {"σ", "Σ", true},
        {"σ", "ς", true},
        {"k*", "\u212A.gif", true},
        {"ſ*", "S.gif", true},
        {"ı", "I", false},
        {"İ", "i", false},
        {"i", "İ", false},
        {"写真*", "写真 1.jpg", true},
    };
    for (const PatternRow& row : rows) {
        const bool qt = QDir::match(QString::fromUtf8(row.pattern), QString::fromUtf8(row.name));
        // The table itself is held against Qt first, so a wrong expectation shows up apart from a
        // wrong matcher.
        EXPECT_EQ(qt, row.matches) << "Qt: " << row.pattern << " " << row.name;
        EXPECT_EQ(lzh::MatchesPattern(row.pattern, row.name), row.matches)
            << row.pattern << " " << row.name;
    }
}

// Letters of every script compared without regard to case as Qt compared them.
TEST(Pattern, CaseOfEveryCharacterAsQt) {
    std::vector<unsigned> differing;
    // One QChar holds one UTF-16 unit, so the loop ends with the basic plane and skips the
    // surrogates, which are no characters alone.
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000) {
            continue;
        }
        const QString letter(QChar(static_cast<char16_t>(c)));
        for (const QString& other : {letter.toUpper(), letter.toLower()}) {
            // Case mapping can lengthen a letter, as "ß" becomes "SS". A single letter used as a
            // pattern can't match that, so such forms are left out.
            if (other == letter || other.size() != 1) {
                continue;
            }
            const bool qt = QDir::match(letter, other);
            if (lzh::MatchesPattern(Utf8(letter), Utf8(other)) != qt) {
                differing.push_back(static_cast<unsigned>(c));
            }
        }
    }
    // std::hex comes after the count, so the count prints in decimal and the letter in
    // hexadecimal.
    EXPECT_TRUE(differing.empty())
        << differing.size() << " letters differ, the first U+" << std::hex << differing.front();
}

} // namespace
