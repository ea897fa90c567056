// The HTML view's navigation over a real offscreen web engine, opening real listing-like files.
#include "ui/html_view_fixture.h"

#include <QSignalSpy>

namespace {

struct AddressCase {
    const char* name;
    QString relative; // under the temporary folder
    QString suffix;   // appended to the local path as given to Navigate
    bool expectLoaded;
};

class HtmlViewAddressTest : public HtmlViewTest,
                            public ::testing::WithParamInterface<AddressCase> {};

// The window reads the address back after two yields; it must already be the one asked for.
TEST_P(HtmlViewAddressTest, LocationUrlIsTheRequestedAddressAtOnceAndAfterLoading) {
    const AddressCase& c = GetParam();
    const QString path = Path(c.relative);
    QString expected = FileUrl(path) + c.suffix;
    QSignalSpy finished(m_view, &HtmlView::LoadFinished);

    m_view->Navigate(path + c.suffix);
    Yield();
    EXPECT_EQ(m_view->LocationURL(), expected);

    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(m_view->LocationURL(), expected);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toBool(), c.expectLoaded);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, HtmlViewAddressTest,
    ::testing::Values(AddressCase{"HourAnchor", QStringLiteral("html/10820031113.htm"),
                                  QStringLiteral("#L21"), true},
                      AddressCase{"NoAnchor", QStringLiteral("html/10820031113.htm"), QString(),
                                  true},
                      AddressCase{"MissingFile", QStringLiteral("html/20820031113.htm"),
                                  QStringLiteral("#L4"), true},
                      AddressCase{"Folder", QStringLiteral("html/"), QString(), true}),
    RowName());

// A favourite stored under the view's own scheme opens as the local file it names, shown by its
// path as every listing is.
TEST_F(HtmlViewTest, OwnSchemeAddressIsShownAsTheFile) {
    m_view->Navigate2(QStringLiteral("dravolin:") + Listing() + QStringLiteral("#L21"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(m_view->LocationURL(), FileUrl(Listing()) + QStringLiteral("#L21"));
    EXPECT_EQ(m_view->LocationName(), kTitle);
}

TEST_F(HtmlViewTest, HourAnchorsScrollThePageWithinTheSameFileAndOnReopening) {
    m_view->Navigate(Listing() + QStringLiteral("#L21"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(m_view->LocationName(), kTitle);
    const auto at21 = ScrollYWhen([](double y) { return y > 0; });
    ASSERT_TRUE(at21);

    // Another hour of the same file moves within the document.
    m_view->Navigate(Listing() + QStringLiteral("#L5"));
    Yield();
    EXPECT_EQ(m_view->LocationURL(), FileUrl(Listing()) + QStringLiteral("#L5"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    const auto at5 = ScrollYWhen([&](double y) { return y < *at21; });
    ASSERT_TRUE(at5);
    EXPECT_GT(*at5, 0);

    // The user scrolls to the end; the same hour again must come back to its anchor.
    m_view->SetFocus();
    QWidget* focused = m_window.focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_TRUE(m_view->isAncestorOf(focused));
    QTest::keyClick(focused, Qt::Key_End);
    ASSERT_TRUE(ScrollYWhen([&](double y) { return y > *at21; }));

    m_view->Navigate(Listing() + QStringLiteral("#L5"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(ScrollYWhen([&](double y) { return y == *at5; }), at5);

    m_view->Navigate(Listing());
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_FALSE(m_view->LocationURL().contains(u'#'));
    EXPECT_EQ(ScrollYWhen([](double y) { return y == 0; }), 0.0);
}

TEST_F(HtmlViewTest, HistoryHomeAndRefreshWhileHiddenInPlace) {
    const QString first = Listing() + QStringLiteral("#L21");
    const QString second = Path(QStringLiteral("html/10820031114.htm"));
    const QRect place = m_view->geometry();
    m_view->setVisible(false);

    m_view->Navigate(first);
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    m_view->Navigate(second);
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(m_view->LocationName(), QStringLiteral("other"));

    m_view->GoBack();
    Yield();
    EXPECT_EQ(m_view->LocationURL(), FileUrl(Listing()) + QStringLiteral("#L21"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(m_view->LocationURL(), FileUrl(Listing()) + QStringLiteral("#L21"));
    EXPECT_EQ(m_view->LocationName(), kTitle);

    m_view->GoForward();
    Yield();
    EXPECT_EQ(m_view->LocationURL(), FileUrl(second));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));

    // No history beyond the last page: nothing happens.
    m_view->GoForward();
    EXPECT_TRUE(WaitForLoad(m_view, 0));
    EXPECT_EQ(m_view->LocationURL(), FileUrl(second));

    m_view->setVisible(true);
    EXPECT_EQ(m_view->geometry(), place);

    m_view->GoHome();
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(m_view->LocationURL(), QStringLiteral("about:blank"));

    m_view->SetHomePage(first);
    m_view->GoHome();
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(m_view->LocationURL(), FileUrl(Listing()) + QStringLiteral("#L21"));

    // A refresh shows what is on disk now.
    WriteOther(QStringLiteral("html/10820031113.htm"), "<TITLE>rewritten</TITLE>");
    QSignalSpy finished(m_view, &HtmlView::LoadFinished);
    m_view->Refresh2();
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(m_view->LocationName(), QStringLiteral("rewritten"));
}

// A dead render process is replaced and the page shown again, not left as an empty pane.
TEST_F(HtmlViewTest, CrashedRenderProcessIsReloaded) {
    m_view->Navigate(Listing() + QStringLiteral("#L21"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));

    QSignalSpy finished(m_view, &HtmlView::LoadFinished);
    m_view->Navigate(QStringLiteral("chrome://crash"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(m_view->LocationURL(), FileUrl(Listing()) + QStringLiteral("#L21"));
    EXPECT_EQ(m_view->LocationName(), kTitle);
    EXPECT_TRUE(ScrollY(m_view));
}

// An hour click costs an anchor move: the file shown is loaded again only when it changed on disk.
TEST_F(HtmlViewTest, TheFileShownIsLoadedAgainOnlyWhenItChanged) {
    m_view->Navigate(Listing() + QStringLiteral("#L21"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    const auto at21 = ScrollYWhen([](double y) { return y > 0; });
    ASSERT_TRUE(at21);
    // Lives as long as this document does.
    Evaluate(m_view, QStringLiteral("window.loadedOnce = true"));
    const auto sameDocument = [&] {
        return Evaluate(m_view, QStringLiteral("window.loadedOnce === true")).toBool();
    };

    m_view->Navigate(Listing() + QStringLiteral("#L5"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(m_view->LocationURL(), FileUrl(Listing()) + QStringLiteral("#L5"));
    EXPECT_TRUE(ScrollYWhen([&](double y) { return y < *at21; }));
    m_view->Navigate(Listing() + QStringLiteral("#L5"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_TRUE(sameDocument());

    // The upper pane's way: the file without an anchor, shown again.
    m_view->Navigate(Listing());
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    Evaluate(m_view, QStringLiteral("window.loadedOnce = true"));
    m_view->Navigate(Listing());
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_TRUE(sameDocument());

    // A harvest wrote it anew: the next hour loads it, at its anchor.
    m_view->Navigate(Listing() + QStringLiteral("#L21"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    WriteOther(QStringLiteral("html/10820031113.htm"),
               ListingPage().replace(kTitle.toUtf8(), "rewritten"));
    m_view->Navigate(Listing() + QStringLiteral("#L9"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(m_view->LocationURL(), FileUrl(Listing()) + QStringLiteral("#L9"));
    EXPECT_EQ(m_view->LocationName(), QStringLiteral("rewritten"));
    EXPECT_FALSE(sameDocument());
    EXPECT_TRUE(ScrollYWhen([&](double y) { return y > 0 && y < *at21; }));
}

// An hour click moves within the file at once; a page opened right after it must still be waited
// for, not taken as settled by the move's own notice.
TEST_F(HtmlViewTest, PageOpenedRightAfterAnAnchorMoveIsWaitedFor) {
    const QString other = Path(QStringLiteral("html/10820031114.htm"));
    m_view->Navigate(Listing() + QStringLiteral("#L21"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    m_view->Navigate(Listing() + QStringLiteral("#L5"));
    m_view->Navigate(other);
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(m_view->LocationURL(), FileUrl(other));
    EXPECT_EQ(m_view->LocationName(), QStringLiteral("other"));
}

// The window opens today's listing at start-up before any harvest, then again, several times
// in a row, once the harvest has written it: the pane must end up at the anchor.
TEST_F(HtmlViewTest, ListingWrittenAfterItWasFirstAskedForOpensAtItsAnchor) {
    const QString later = Path(QStringLiteral("html/10820031115.htm"));
    m_view->Navigate(later + QStringLiteral("#L21"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    WriteOther(QStringLiteral("html/10820031115.htm"), ListingPage());
    for (int i = 0; i < 3; ++i) {
        m_view->Navigate(later + QStringLiteral("#L21"));
        Yield();
    }
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    const std::optional<double> y = ScrollYWhen([](double value) { return value > 0; });
    ASSERT_TRUE(y.has_value());
    EXPECT_GT(*y, 0.0);
    EXPECT_EQ(m_view->LocationURL(), FileUrl(later) + QStringLiteral("#L21"));
}

// Under the C locale too the panes use the Japanese font the set-up installs.
TEST_F(HtmlViewTest, PanesUseTheJapaneseFontWhateverTheLocale) {
    m_view->Navigate(Listing() + QStringLiteral("#L4"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    const QString widths =
        Evaluate(m_view,
                 QStringLiteral("(function () { var out = [];"
                                " ['', 'IPAPGothic', 'DejaVu Sans'].forEach(function (font) {"
                                "  var s = document.createElement('span');"
                                "  s.textContent = 'Dravolin 番組表 NHK総合 0123 ﾆｭｰｽ';"
                                "  if (font) s.style.fontFamily = font;"
                                "  document.body.appendChild(s);"
                                "  out.push(s.getBoundingClientRect().width); s.remove(); });"
                                " return out.join(' '); })()"))
            .toString();
    const QStringList three = widths.split(u' ');
    ASSERT_EQ(three.size(), 3) << widths.toStdString();
    EXPECT_EQ(three[0], three[1]) << widths.toStdString();
    EXPECT_NE(three[1], three[2]) << widths.toStdString();
}

} // namespace
