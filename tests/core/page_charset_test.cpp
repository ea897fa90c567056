// The one rule for a stored page's character set, over the forms pages come in.
#include "core/page_charset.h"
#include "support/test_helpers.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

const QString kText = QStringLiteral("ニュース７　天気予報");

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

TEST(PageCharsetAsciiTest, UndeclaredAsciiIsUtf8) {
    const QByteArray page = "<TABLE><TR><TD><A NAME='L4'></A>NHK News 7</TD></TR></TABLE>";
    EXPECT_EQ(StoredPageCharset(page), PageCharset::Utf8);
    EXPECT_EQ(DecodeStoredPage(page), QString::fromLatin1(page));
}

TEST(PageCharsetNameTest, NamesAreKnownToTheDecoder) {
    for (const PageCharset charset : {PageCharset::Utf8, PageCharset::Cp932, PageCharset::EucJp}) {
        EXPECT_TRUE(QStringDecoder(PageCharsetName(charset).constData()).isValid())
            << PageCharsetName(charset).toStdString();
    }
}

} // namespace
