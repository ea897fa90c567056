// The one rule for a stored page's character set, over the forms pages come in.
#include "core/page_charset.h"
#include "support/test_helpers.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

// Each character here lies outside ASCII, so a page read in the wrong charset cannot give this
// text back by chance.
const QString kText = QStringLiteral("ニュース７　天気予報");

// The encoder hands back a proxy that does its work when it becomes a QByteArray, which happens
// here while the encoder still exists. The names windows-31j and EUC-JP are not among the
// encodings built into Qt, so these tests need a Qt whose converters are backed by ICU.
QByteArray Encoded(const char* charset, const QString& text) {
    QStringEncoder encoder(charset);
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

struct CharsetCase {
    const char* name;
    QByteArray head;      // before the text
    const char* encoding; // of the text
    PageCharset expected;
};

class PageCharsetTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(PageCharsetTest, PageIsReadInItsCharset) {
    const CharsetCase& c = GetParam();
    // The markup around the text is plain ASCII and has the same bytes in all three charsets, so
    // the head and the bytes of the text alone decide the result.
    const QByteArray page = c.head + "<TABLE><TR><TD><A NAME='L4'></A>" +
                            Encoded(c.encoding, kText) + "</TD></TR></TABLE>";
    EXPECT_EQ(StoredPageCharset(page), c.expected);
    EXPECT_TRUE(DecodeStoredPage(page).contains(kText)) << DecodeStoredPage(page).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PageCharsetTest,
    ::testing::Values(
        CharsetCase{"DeclaredShiftJis",
                    "<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">",
                    "windows-31j", PageCharset::Cp932},
        CharsetCase{"DeclaredUtf8", "<meta charset=\"utf-8\">", "UTF-8", PageCharset::Utf8},
        CharsetCase{"DeclaredUtf8WithBlanks", "<meta charset = 'UTF-8' >", "UTF-8",
                    PageCharset::Utf8},
        CharsetCase{"DeclaredEucJp", "<META content='text/html; charset=EUC-JP'>", "EUC-JP",
                    PageCharset::EucJp},
        CharsetCase{"DeclaredWindows31j", "<meta charset=windows-31j>", "windows-31j",
                    PageCharset::Cp932},
        CharsetCase{"UndeclaredCp932", "", "windows-31j", PageCharset::Cp932},
        CharsetCase{"UndeclaredUtf8", "", "UTF-8", PageCharset::Utf8},
        CharsetCase{"ByteOrderMark", "\xEF\xBB\xBF", "UTF-8", PageCharset::Utf8},
        // A name we do not read is no declaration: the bytes tell.
        CharsetCase{"DeclaredUnknownOverUtf8", "<meta charset=x-unknown>", "UTF-8",
                    PageCharset::Utf8},
        CharsetCase{"DeclaredUnknownOverCp932", "<meta charset=x-unknown>", "windows-31j",
                    PageCharset::Cp932}),
    RowName());

// Plain ASCII has the same bytes in all three charsets, so nothing in the page decides and the
// answer falls to UTF-8. Latin-1 maps each byte to the code point of the same number, which allows
// comparing the whole page.
TEST(PageCharsetAsciiTest, UndeclaredAsciiIsUtf8) {
    const QByteArray page = "<TABLE><TR><TD><A NAME='L4'></A>NHK News 7</TD></TR></TABLE>";
    EXPECT_EQ(StoredPageCharset(page), PageCharset::Utf8);
    EXPECT_EQ(DecodeStoredPage(page), QString::fromLatin1(page));
}

// A decoder made from a name Qt does not know is not valid and decodes nothing useful. The list is
// written by hand, so a new PageCharset value has to be added here too.
TEST(PageCharsetNameTest, NamesAreKnownToTheDecoder) {
    for (const PageCharset charset : {PageCharset::Utf8, PageCharset::Cp932, PageCharset::EucJp}) {
        EXPECT_TRUE(QStringDecoder(PageCharsetName(charset).constData()).isValid())
            << PageCharsetName(charset).toStdString();
    }
}

} // namespace

// A CP932 page reads as the system's decoder reads it, byte for byte, its faults too.
QString ByTheDecoder(const QByteArray& page) {
    // A decoder keeps state between calls. A new one for each page stops a lead byte left at the
    // end of one page from joining the next.
    QStringDecoder decoder("windows-31j");
    QString text = decoder.decode(page);
    return text;
}

struct Cp932Case {
    const char* name;
    QByteArray bytes;
};

class Cp932DecodeTest : public ::testing::TestWithParam<Cp932Case> {};

TEST_P(Cp932DecodeTest, ReadsAsTheDecoderDoes) {
    // The declaration settles the charset, so the damaged bytes are read as CP932 and not judged
    // for what they might be.
    const QByteArray page = "<meta charset=Shift_JIS>" + GetParam().bytes;
    EXPECT_EQ(DecodeStoredPage(page), ByTheDecoder(page));
}

// The second byte 5C is a backslash in ASCII but ends ソ, 表 and 予 here. 3F and 7F lie just outside
// the ranges a second byte may have. The last row gives its length, 6, because its first byte is
// zero and would end a plain literal.
INSTANTIATE_TEST_SUITE_P(Bytes, Cp932DecodeTest,
                         ::testing::Values(Cp932Case{"Kanji", Encoded("windows-31j", kText)},
                                           Cp932Case{"SecondByte5C", "\x83\x5C\x95\x5C\x97\x5C"},
                                           Cp932Case{"HalfWidthKana", "\xC6\xAD\xB0\xBD"},
                                           Cp932Case{"UserDefined", "\xF0\x40\xF9\xFC"},
                                           Cp932Case{"Unassigned", "\x85\x40\xEB\x40"},
                                           Cp932Case{"LeadBeforeAscii", "\x81\x3F\x81\x7F"},
                                           Cp932Case{"LeadBeforeLead", "\x81\x81\x81\x40"},
                                           Cp932Case{"LeadAtTheEnd", "ab\x81"},
                                           Cp932Case{"NoLeadBytes", "\x80\xA0\xFD\xFE\xFF"},
                                           Cp932Case{"ControlsAndNewLines",
                                                     QByteArray("\x00\x1A\x1C\x7F\r\n", 6)}),
                         RowName());

TEST(Cp932DecodeSweepTest, EveryByteAndEveryPairReadAsTheDecoderReadsThem) {
    QByteArray page = "<meta charset=Shift_JIS>";
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            // A space after each pair, so no pair borrows the next one's byte.
            page += char(first);
            page += char(second);
            // The space, 0x20, is below 0x40, the lowest second byte, so a lead byte in second
            // place cannot take it as its partner either.
            page += ' ';
        }
    }
    const QString ours = DecodeStoredPage(page);
    const QString theirs = ByTheDecoder(page);
    ASSERT_EQ(ours.size(), theirs.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts made from 65536 pairs.
    EXPECT_TRUE(ours == theirs);
}
