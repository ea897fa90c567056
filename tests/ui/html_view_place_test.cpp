// Where the HTML view opens a listing after other pages, and the page of our own it shows where a
// local file cannot be shown.
#include "support/loopback_server.h"
#include "ui/html_view_fixture.h"

#include <cmath>

namespace {

// The anchor's distance from the top of the pane: 0 when the pane shows the hour.
std::optional<double> AnchorTop(HtmlView* view, const char* anchor) {
    // The script answers null where the page has no such anchor, so a caller can tell a missing
    // anchor from one at 0.
    const QVariant top =
        Evaluate(view, QStringLiteral("(function () { var a = document.getElementsByName('%1')[0];"
                                      " return a ? a.getBoundingClientRect().top : null; })()")
                           .arg(QString::fromLatin1(anchor)));
    bool ok = false;
    const double value = top.toDouble(&ok);
    return top.isValid() && !top.isNull() && ok ? std::optional<double>(value) : std::nullopt;
}

// Adds a web page on a loopback server and a search results page to the listings of the base
// fixture, so a test can come to a listing from another kind of page.
class HtmlViewPlaceTest : public HtmlViewTest {
protected:
    void SetUp() override {
        // Comes first: it makes the view and registers the store.
        HtmlViewTest::SetUp();
        m_server.Serve("/weather.html", "<title>天気</title><p>晴れ</p>", 200, "text/html");
        // Lies in the program folder itself, not under html. The base fixture hands
        // IsResultsPageName to the store for such names; another name in the same place gets the
        // page of the FileOutsideTheStore case.
        WriteOther(QStringLiteral("search-1.html"), "<TITLE>検索結果</TITLE><P>ニュース</P>");
    }

    // The pane shows the hour: the anchor at the top, within a pixel.
    void ExpectAtHour21() {
        std::optional<double> top;
        // The outcome of the wait is dropped on purpose: top keeps the last reading, so the checks
        // below can report how far off the pane ended.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                top = AnchorTop(m_view, "L21");
                // An anchor can rest at a fraction of a pixel: 1.2 or -1.2 passes, 1.5 does not.
                return top && std::abs(*top) < 1.5;
            },
            5000));
        ASSERT_TRUE(top.has_value());
        EXPECT_LT(std::abs(*top), 1.5) << "the pane is " << *top << " px away from the hour";
        // Hour 21 is written at step 17 of the listing, since (17 + 4) % 24 = 21, so 17 * 20 = 340
        // rows stand above it. An anchor at the top therefore means the page has scrolled.
        EXPECT_GT(ScrollY(m_view).value_or(0), 0.0);
    }

    // Made anew with the fixture for each test, so Requests() counts from zero and a test can
    // expect exactly 0.
    LoopbackServer m_server;
};

// The callback takes the base fixture because HtmlViewFromTest, which needs this type as its
// parameter, is declared only afterwards. Each callback casts back down, which holds because only
// HtmlViewFromTest runs them.
struct FromCase {
    const char* name;
    // Opens what the pane shows before the hour click.
    std::function<void(HtmlViewPlaceTest&)> before;
};

// The callbacks are lambdas outside the class, so the protected helpers they use are made public
// here.
class HtmlViewFromTest : public HtmlViewPlaceTest, public ::testing::WithParamInterface<FromCase> {
public:
    using HtmlViewTest::Listing;
    using HtmlViewTest::Path;
    using HtmlViewTest::WriteOther;
    void Open(const QString& address) {
        m_view->Navigate(address);
        ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    }
    // BaseUrl() ends in a slash, so the path is added without one.
    QString WebPage() const { return m_server.BaseUrl() + QStringLiteral("weather.html"); }
};

// 天気, a favourite, the folder view, a search's results, a listing not harvested yet: the next
// hour click opens the listing at its hour, not at its top, on the first click.
TEST_P(HtmlViewFromTest, ListingOpensAtItsHourOnTheFirstClick) {
    GetParam().before(*this);
    m_view->Navigate(Listing() + QStringLiteral("#L21"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    // The address is reported as a plain file address with the hour still on it.
    EXPECT_EQ(m_view->LocationURL(), FileUrl(Listing()) + QStringLiteral("#L21"));
    EXPECT_EQ(m_view->LocationName(), kTitle);
    ExpectAtHour21();
}

INSTANTIATE_TEST_SUITE_P(
    From, HtmlViewFromTest,
    ::testing::Values(FromCase{"WebPage",
                               [](HtmlViewPlaceTest& test) {
                                   auto& from = static_cast<HtmlViewFromTest&>(test);
                                   from.Open(from.WebPage());
                               }},
                      FromCase{"FolderView",
                               [](HtmlViewPlaceTest& test) {
                                   auto& from = static_cast<HtmlViewFromTest&>(test);
                                   // The closing slash matters: html#L4, without it, is answered
                                   // with a page saying the file cannot be shown, as in
                                   // FolderUnderAListingName.
                                   from.Open(from.Path(QStringLiteral("html/")));
                               }},
                      FromCase{"SearchResultsPage",
                               [](HtmlViewPlaceTest& test) {
                                   auto& from = static_cast<HtmlViewFromTest&>(test);
                                   from.Open(from.Path(QStringLiteral("search-1.html")));
                               }},
                      // Asked for before the harvest wrote it, at the same hour.
                      FromCase{"MissingPage",
                               [](HtmlViewPlaceTest& test) {
                                   auto& from = static_cast<HtmlViewFromTest&>(test);
                                   // The bytes are kept so that the same listing can be put back
                                   // once the missing page has been shown.
                                   const QByteArray listing = ReadAll(from.Listing());
                                   ASSERT_TRUE(QFile::remove(from.Listing()));
                                   from.Open(from.Listing() + QStringLiteral("#L21"));
                                   // The test then asks for the very address the pane already has,
                                   // so the view must read the file again and not just jump within
                                   // the page it shows.
                                   from.WriteOther(QStringLiteral("html/10820031113.htm"), listing);
                               }},
                      FromCase{"WebPageAfterTheSameHour",
                               [](HtmlViewPlaceTest& test) {
                                   auto& from = static_cast<HtmlViewFromTest&>(test);
                                   // The hour is visited, left and asked for again, so the
                                   // listing's address is the same both times with a web page in
                                   // between.
                                   from.Open(from.Listing() + QStringLiteral("#L21"));
                                   from.Open(from.WebPage());
                               }}),
    RowName());

// A local page that cannot be shown is a page of our own in Japanese, never a blank pane; a
// programme's detail page is offered at the listing service, opened only on a click.
class HtmlViewMissingTest : public HtmlViewPlaceTest {
protected:
    void SetUp() override {
        HtmlViewPlaceTest::SetUp();
        // The date decides between two messages: seen from 2003/11/13, the listing of 11/14 is not
        // harvested yet, while that of 11/11 was not kept.
        SetHtmlViewMissingPageContext([this] {
            return MissingPageContext{m_folder.path(), m_server.BaseUrl(), QDate(2003, 11, 13)};
        });
        m_server.Serve("/ntv/detail/vhf/tokyo/2100-1.html",
                       "<meta charset='utf-8'><title>番組詳細</title>", 200, "text/html");
    }
    void TearDown() override {
        // The callback captures this fixture, so it is cleared before the fixture goes away.
        SetHtmlViewMissingPageContext({});
        HtmlViewPlaceTest::TearDown();
    }

    // innerText is the text as shown: a file name <i>x</i>.htm appears whole only if it was
    // escaped, while parsed as markup it would read x.htm.
    QString BodyText() {
        return Evaluate(m_view, QStringLiteral("document.body.innerText")).toString();
    }
};

// One address with nothing to show, relative to the program folder, with the title and texts
// expected in its place.
struct MissingCase {
    const char* name;
    QString relative;
    QString title;
    QStringList shown; // texts the page holds
};

class HtmlViewMissingPageTest : public HtmlViewMissingTest,
                                public ::testing::WithParamInterface<MissingCase> {};

TEST_P(HtmlViewMissingPageTest, SaysWhatIsMissing) {
    const MissingCase& c = GetParam();
    m_view->Navigate(Path(c.relative) + QStringLiteral("#L4"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    // The pane keeps the address that was asked for, although the page shown is not that file.
    EXPECT_EQ(m_view->LocationURL(), FileUrl(Path(c.relative)) + QStringLiteral("#L4"));
    EXPECT_EQ(m_view->LocationName(), c.title);
    const QString body = BodyText();
    for (const QString& text : c.shown) {
        EXPECT_TRUE(body.contains(text)) << text.toStdString() << " in " << body.toStdString();
    }
    // Outside text stays text.
    EXPECT_TRUE(
        Evaluate(m_view, QStringLiteral("document.querySelector('i, script') === null")).toBool());
    // Showing the page must not contact the service, even where it offers a link there.
    EXPECT_EQ(m_server.Requests(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HtmlViewMissingPageTest,
    ::testing::Values(MissingCase{"ListingNotHarvestedYet",
                                  QStringLiteral("html/20820031114.htm"),
                                  QStringLiteral("この番組表はまだ取り込まれていません"),
                                  {QStringLiteral("東京"), QStringLiteral("2003/11/14"),
                                   QStringLiteral("取込む")}},
                      MissingCase{"DayBeforeYesterday",
                                  QStringLiteral("html/10820031111.htm"),
                                  QStringLiteral("この日の番組表は保存されていません"),
                                  {QStringLiteral("東京"), QStringLiteral("2003/11/11")}},
                      MissingCase{"RelativeLinkOfAListing",
                                  QStringLiteral("html/detail/2100-1.html"),
                                  QStringLiteral("番組の詳しい内容は保存されていません"),
                                  {QStringLiteral("/detail/2100-1.html"),
                                   QStringLiteral("番組表サービス")}},
                      MissingCase{"OtherFile",
                                  QStringLiteral("image/<i>x</i>.htm"),
                                  QStringLiteral("ファイルが見つかりません"),
                                  {QStringLiteral("<i>x</i>.htm")}},
                      // Beside the store, not in it: not even looked at.
                      MissingCase{"FileOutsideTheStore",
                                  QStringLiteral("<i>x</i>.htm"),
                                  QStringLiteral("このファイルは表示できません"),
                                  {QStringLiteral("外にあるファイルは表示しません"),
                                   QStringLiteral("<i>x</i>.htm")}},
                      MissingCase{"FolderUnderAListingName",
                                  QStringLiteral("html"),
                                  QStringLiteral("このファイルは表示できません"),
                                  {QStringLiteral("/html")}}),
    RowName());

TEST_F(HtmlViewMissingTest, DetailLinkOffersTheServicePageOpenedOnlyOnAClick) {
    // Replaces the listing from SetUp with one whose link starts at the root, as on the service's
    // own site.
    WriteOther(QStringLiteral("html/10820031113.htm"),
               "<TITLE>番組表</TITLE><TABLE><TR><TD><A NAME='L21'></A>21 <A id='p' "
               "HREF=\"/ntv/detail/vhf/tokyo/2100-1.html\">ニュース</A></TD></TR></TABLE>");
    m_view->Navigate(Listing() + QStringLiteral("#L21"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    Evaluate(m_view, QStringLiteral("document.getElementById('p').click()"));
    // Within a local page such a link resolves to the root of the file system, outside the program
    // folder.
    const QString detail = QStringLiteral("file:///ntv/detail/vhf/tokyo/2100-1.html");
    // The click only starts the navigation, so address and title are polled together until both
    // belong to the new page.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return m_view->LocationURL() == detail &&
                   m_view->LocationName() == u"番組の詳しい内容は保存されていません";
        },
        kLoadTimeoutMs))
        << m_view->LocationURL().toStdString() << " " << m_view->LocationName().toStdString();
    const QString service = m_server.BaseUrl() + QStringLiteral("ntv/detail/vhf/tokyo/2100-1.html");
    // The same path is now offered under the service's base address.
    EXPECT_EQ(Evaluate(m_view, QStringLiteral("document.links[0].href")).toString(), service);
    EXPECT_EQ(m_server.Requests(), 0);

    // links[0] is now the link on the missing page, as the listing has been replaced.
    Evaluate(m_view, QStringLiteral("document.links[0].click()"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_view->LocationURL() == service && m_view->LocationName() == u"番組詳細"; },
        kLoadTimeoutMs))
        << m_view->LocationURL().toStdString() << " " << m_view->LocationName().toStdString();
    // At least one, as an engine may ask for more than the page itself, such as an icon.
    EXPECT_GE(m_server.Requests(), 1);
}

} // namespace
