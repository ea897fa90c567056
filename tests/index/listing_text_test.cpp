#include "index/listing_text.h"
#include "support/test_helpers.h"

#include <QFile>
#include <gtest/gtest.h>
#include <vector>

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

struct QueryRow {
    const char* name;
    const char* typed;
    std::vector<QString> words;
    std::vector<QString> excluded;
    const char* again; // as saved among the watch words
};

class ParseQueryTest : public testing::TestWithParam<QueryRow> {};

TEST_P(ParseQueryTest, WordsPhrasesAndMarksAsTypedAndAsSavedAgain) {
    const QueryRow& row = GetParam();
    const SearchQuery query = ParseQuery(Text(row.typed));
    EXPECT_EQ(query.words, QStringList(row.words.begin(), row.words.end()));
    EXPECT_EQ(query.excluded, QStringList(row.excluded.begin(), row.excluded.end()));
    EXPECT_EQ(QueryText(query), Text(row.again));
    EXPECT_EQ(QueryText(ParseQuery(QueryText(query))), Text(row.again));
    // Saved again, it reads as the same query, not only as the same text.
    const SearchQuery again = ParseQuery(QueryText(query));
    EXPECT_EQ(again.words, query.words);
    EXPECT_EQ(again.excluded, query.excluded);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, ParseQueryTest,
    testing::Values(
        QueryRow{
            "Words", "野球　中継 -再", {Text("野球"), Text("中継")}, {Text("再")}, "野球 中継 -再"},
        QueryRow{"Phrase",
                 "\"時代劇 第41回\" 東京",
                 {Text("時代劇 第41回"), Text("東京")},
                 {},
                 "\"時代劇 第41回\" 東京"},
        QueryRow{"PhraseInJapaneseQuotesAndFullWidthSpace",
                 "“時代劇　第41回”",
                 {Text("時代劇 第41回")},
                 {},
                 "\"時代劇 第41回\""},
        QueryRow{"ExcludedPhrase",
                 "ニュース -\"天気 予報\"",
                 {Text("ニュース")},
                 {Text("天気 予報")},
                 "ニュース -\"天気 予報\""},
        QueryRow{"Mark",
                 "mark:新 ＭＡＲＫ：字",
                 {MarkWord(Text("新")), MarkWord(Text("字"))},
                 {},
                 "mark:新 mark:字"},
        QueryRow{"MarkExcluded",
                 "ドラマ -mark:再",
                 {Text("ドラマ")},
                 {MarkWord(Text("再"))},
                 "ドラマ -mark:再"},
        QueryRow{"MarkPrefixAloneIsText", "mark:", {QStringLiteral("mark:")}, {}, "mark:"},
        QueryRow{"MarkInQuotesIsText", "\"mark:新\"", {Text("mark:新")}, {}, "\"mark:新\""},
        QueryRow{"MinusInQuotesIsText", "\"-野球\"", {Text("-野球")}, {}, "\"-野球\""},
        QueryRow{"ControlCharactersDropped", "野\x1e球\x01", {Text("野球")}, {}, "野球"},
        // What a control stood between is folded together: e and a combining acute are é.
        QueryRow{"ControlBetweenALetterAndItsAccent", "e\x01\u0301", {Text("é")}, {}, "é"},
        QueryRow{"QuoteBetweenALetterAndItsAccent", "e\"\u0301\"", {Text("é")}, {}, "é"}),
    RowName());

} // namespace

namespace {

// A page the fuzzer found, whose text gains a second space where NFKC makes one of a character:
// an hour's text still holds one space at a time, so a phrase typed with one space matches.
TEST(ListingHourBlocksTest, SpacesMadeByNormalizationAreOneSpace) {
    QFile file(QStringLiteral(DRAVOLIN_FIXTURES "/index/spaces_after_normalization.htm"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<HourBlock> blocks = ListingHourBlocks(file.readAll());
    ASSERT_FALSE(blocks.isEmpty());
    for (const HourBlock& block : blocks) {
        EXPECT_FALSE(block.text.contains(QStringLiteral("  ")))
            << block.hour << ": " << block.text.toStdString();
    }
}

} // namespace
