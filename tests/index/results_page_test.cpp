#include "index/results_page.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

// What a link of the page says comes back whole from the address the engine reports for it.
QUrl Clicked(const QByteArray& page, const char* hrefStart) {
    const qsizetype at = page.indexOf(QByteArray(QByteArray("href=\"") + hrefStart));
    EXPECT_GE(at, 0) << hrefStart;
    const qsizetype from = at + 6;
    const QString href = QString::fromUtf8(page.mid(from, page.indexOf('"', from) - from));
    // As the engine resolves it against the page's own address, entities undone.
    QString unescaped = href;
    unescaped.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return QUrl::fromLocalFile(QStringLiteral("/prog/search.html"))
        .resolved(QUrl(unescaped, QUrl::StrictMode));
}

struct LinkRow {
    const char* name;
    const char* query;
};

class ResultsLinkTest : public ::testing::TestWithParam<LinkRow> {};

TEST_P(ResultsLinkTest, TheQueryComesBackAsTyped) {
    ResultsPageInput input;
    input.query = Text(GetParam().query);
    input.region = 8;
    const QByteArray page = ResultsPage(input);
    for (const char* link : {"search.html?q=", "search.html?watch="}) {
        const std::optional<ResultsLink> parsed = ParseResultsLink(Clicked(page, link));
        ASSERT_TRUE(parsed.has_value()) << link;
        if (const auto* again = std::get_if<SearchAgain>(&*parsed)) {
            EXPECT_EQ(again->query, input.query);
            EXPECT_EQ(again->region, 0);
        } else {
            ASSERT_TRUE(std::holds_alternative<WatchLink>(*parsed));
            EXPECT_EQ(std::get<WatchLink>(*parsed).query, input.query);
        }
    }
    // Whatever the query holds, it stands on the page as text.
    EXPECT_FALSE(page.contains("<b>"));
    EXPECT_FALSE(page.contains("<script"));
    EXPECT_TRUE(page.contains(input.query.toHtmlEscaped().toUtf8()));
}

INSTANTIATE_TEST_SUITE_P(Queries, ResultsLinkTest,
                         testing::Values(LinkRow{"Japanese", "プロ野球 -中継"},
                                         LinkRow{"UrlCharacters", "a&b=c#d?e%20f+g"},
                                         LinkRow{"Markup", "\"><script>alert(1)</script><b>"},
                                         LinkRow{"FullWidthSpace", "ニュース　天気"}),
                         RowName());

TEST(ResultsLink, HitLinksNameAListingAndAnHourOnly) {
    const auto hit = ParseResultsLink(QUrl(QStringLiteral("file:///p/html/10820031113.htm#L21")));
    ASSERT_TRUE(hit && std::holds_alternative<OpenHit>(*hit));
    EXPECT_EQ(std::get<OpenHit>(*hit).file, QStringLiteral("10820031113.htm"));
    EXPECT_EQ(std::get<OpenHit>(*hit).hour, 21);
    for (const char* other :
         {"file:///p/html/10820031113.htm", "file:///p/html/10820031113.htm#L24",
          "file:///p/html/notes.htm#L4", "file:///p/image/10820031113.htm#L4",
          "file:///p/search.html", "https://example.com/search.html?q=x#L4"}) {
        const auto parsed = ParseResultsLink(QUrl(QString::fromLatin1(other)));
        EXPECT_TRUE(!parsed || !std::holds_alternative<OpenHit>(*parsed)) << other;
    }
}

} // namespace
