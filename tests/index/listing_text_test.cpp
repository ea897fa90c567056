/*
 * Holds NormalizeKc to the result of Qt's own NFKC normalization. One test builds short strings
 * from each code point up to U+FFFF, surrogates left out, and the other takes phrases like those
 * of a listing. Both send the same text through NormalizeKc and Nfkc and compare, so Qt's answer
 * is the only reference.
 */
#include "index/listing_text.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

QString Nfkc(const QString& text) {
    return text.normalized(QString::NormalizationForm_KC);
}

// The quick normalization passes Japanese text over by ranges; it must give what the whole
// normalization gives for every character, alone and beside those that combine or change.
TEST(NormalizeKcTest, EqualsTheWholeNormalizationForEveryCharacterBesideItsNeighbours) {
    // Bases and marks stand here together, since a pair can compose into one character: か with
    // U+3099 gives が, ﾊ with ﾞ gives バ, U+1100 with U+1161 gives one Hangul syllable.
    const QStringList around = {Text("か"),
                                Text("Ａ"),
                                QStringLiteral("a"),
                                Text("ﾊ"),
                                Text("ｶ"),
                                QStringLiteral("\u3099"),
                                QStringLiteral("\u309A"),
                                QStringLiteral("\u0338"),
                                QStringLiteral("\u0301"),
                                QStringLiteral("\u1100"),
                                QStringLiteral("\u1161"),
                                Text("ﾞ")};
    qsizetype differing = 0;
    for (char32_t code = 1; code <= 0xFFFF; ++code) {
        // Half of a surrogate pair is no character on its own.
        if (code >= 0xD800 && code <= 0xDFFF) {
            continue;
        }
        const QString c = QString(QChar(char16_t(code)));
        QStringList cases = {c, c + c};
        for (const QString& other : around) {
            cases.append(other + c);
            cases.append(c + other);
            cases.append(other + c + other);
        }
        for (const QString& text : cases) {
            // The count goes up only on a mismatch and covers them all, but only the first ten are
            // printed.
            if (NormalizeKc(text) != Nfkc(text) && ++differing <= 10) {
                ADD_FAILURE() << "U+" << std::hex << unsigned(code) << " in " << text.toStdString();
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

// The loop above ends at U+FFFF, so 𠮷 and 🍣, which take two UTF-16 units, are met only here.
TEST(NormalizeKcTest, ListingTextsAsTheSamplePagesHaveThem) {
    for (const char* text :
         {"出演：山田太郎 ほか", "ﾆｭｰｽ ｽﾎﾟｰﾂ", "ＮＨＫ特集 ＡＢＣ劇場 &", "①② ㈱ ㍻ ﬁ",
          "か\u3099き\u309Aく", "＝\u0338 ＜\u0338", "𠮷野家 🍣", "é e\u0301 \u1100\u1161"}) {
        EXPECT_EQ(NormalizeKc(Text(text)), Nfkc(Text(text))) << text;
    }
}

} // namespace
