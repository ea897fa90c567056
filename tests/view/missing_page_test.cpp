// The page shown in place of a local file, and the service's address a listing's link leads to.
#include "support/test_helpers.h"
#include "view/missing_page.h"

#include <gtest/gtest.h>

namespace {

// Program folder, root of the service and current day for both tables. The day decides between two
// texts: a missing listing of 14 November is not harvested yet, one of 1 November is no longer
// kept.
const MissingPageContext kContext{QStringLiteral("/home/u/dravolin"),
                                  QStringLiteral("http://127.0.0.1:8470/"), QDate(2003, 11, 13)};

struct ServiceCase {
    const char* name;
    QString address;
    QString service; // empty: none offered
};

class ServiceAddressTest : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceAddressTest, LeadsOnlyTheServicesOwnPathsToTheService) {
    // The whole address is compared, so the query must survive as well as the path.
    EXPECT_EQ(ServiceAddressFor(QUrl(GetParam().address), kContext), GetParam().service);
}

// Three kinds of path lead to the service: one under /ntv at the root of the file system, the same
// inside the program folder, and one under html/detail, where html is dropped to give
// /detail/2100-1.html. A listing, an ordinary file and an address that is not a local file give an
// empty result, the last even though its path starts with /ntv.
INSTANTIATE_TEST_SUITE_P(
    Links, ServiceAddressTest,
    ::testing::Values(
        // An absolute link of a listing lands at the root of the file system.
        ServiceCase{"AbsoluteDetailLink",
                    QStringLiteral("file:///ntv/detail/vhf/tokyo/2100-1.html?g=1"),
                    QStringLiteral("http://127.0.0.1:8470/ntv/detail/vhf/tokyo/2100-1.html?g=1")},
        ServiceCase{"RelativeLinkOfAListing",
                    QStringLiteral("file:///home/u/dravolin/html/detail/2100-1.html"),
                    QStringLiteral("http://127.0.0.1:8470/detail/2100-1.html")},
        ServiceCase{"ServicePathInTheProgramFolder",
                    QStringLiteral("file:///home/u/dravolin/ntv/detail/x.html"),
                    QStringLiteral("http://127.0.0.1:8470/ntv/detail/x.html")},
        ServiceCase{"ListingIsNoServicePage",
                    QStringLiteral("file:///home/u/dravolin/html/10820031113.htm#L21"), QString()},
        ServiceCase{"OtherLocalFile", QStringLiteral("file:///home/u/notes.html"), QString()},
        ServiceCase{"FileOfTheProgramFolder", QStringLiteral("file:///home/u/dravolin/x.htm"),
                    QString()},
        ServiceCase{"WebAddress", QStringLiteral("http://example.invalid/ntv/x"), QString()}),
    RowName());

// Both lists hold pieces of the finished HTML, so escaped characters are written here as they
// stand in the markup.
struct PageCase {
    const char* name;
    QString address;
    LocalFileStamp::Kind kind;
    QStringList shown;
    QStringList absent;
};

class MissingPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(MissingPageTest, SaysWhatIsMissingInPlainText) {
    const QString page =
        QString::fromUtf8(MissingPageHtml(QUrl(GetParam().address), GetParam().kind, kContext));
    // Each text is looked for by itself; the order on the page is not checked. An empty list
    // checks nothing.
    for (const QString& text : GetParam().shown) {
        EXPECT_TRUE(page.contains(text)) << text.toStdString() << "\n" << page.toStdString();
    }
    for (const QString& text : GetParam().absent) {
        EXPECT_FALSE(page.contains(text)) << text.toStdString() << "\n" << page.toStdString();
    }
    // Holds for all rows, whatever the address contains.
    EXPECT_FALSE(page.contains(QLatin1String("<script")));
}

// The encoded angle brackets in two addresses test both ways out. In a link's query they must stay
// percent-encoded; in a file name shown as text they are decoded and then escaped for HTML.
// Neither may leave a real tag in the page. The last row uses a listing's name with Kind::Other:
// the kind of file then decides the text, not the missing harvest.
INSTANTIATE_TEST_SUITE_P(
    Pages, MissingPageTest,
    ::testing::Values(
        PageCase{"ListingNotHarvestedYet",
                 QStringLiteral("file:///home/u/dravolin/html/20820031114.htm#L21"),
                 LocalFileStamp::Kind::Missing,
                 {QStringLiteral("<title>この番組表はまだ取り込まれていません</title>"),
                  QStringLiteral("東京"), QStringLiteral("UHF_BS"),
                  QStringLiteral("2003/11/14(金)"), QStringLiteral("「取込む」")},
                 {QStringLiteral("<a ")}},
        PageCase{"DeletedOldDay",
                 QStringLiteral("file:///home/u/dravolin/html/10820031101.htm"),
                 LocalFileStamp::Kind::Missing,
                 {QStringLiteral("<title>この日の番組表は保存されていません</title>"),
                  QStringLiteral("2003/11/01")},
                 {}},
        PageCase{"DetailPage",
                 QStringLiteral("file:///ntv/detail/a.html?x=%3Cb%3E"),
                 LocalFileStamp::Kind::Missing,
                 {QStringLiteral("<a href=\"http://127.0.0.1:8470/ntv/detail/a.html?x=%3Cb%3E\">")},
                 {QStringLiteral("<b>")}},
        PageCase{"MarkupInTheName",
                 QStringLiteral("file:///home/u/%3Cb%3Ex.htm"),
                 LocalFileStamp::Kind::Missing,
                 {QStringLiteral("ファイルが見つかりません"), QStringLiteral("&lt;b&gt;x.htm")},
                 {QStringLiteral("<b>")}},
        PageCase{"Fifo",
                 QStringLiteral("file:///home/u/dravolin/html/10820031113.htm"),
                 LocalFileStamp::Kind::Other,
                 {QStringLiteral("このファイルは表示できません"), QStringLiteral("通常のファイル")},
                 {QStringLiteral("取り込まれていません")}}),
    RowName());

} // namespace
