/*
 * Renders result pages from hand-filled inputs and checks them in two ways: the HTML is searched
 * for exact text, and links are cut out of it, resolved like a click and handed to
 * ParseResultsLink, so that page and parser must agree on the round trip. The later tests write
 * numbered pages into a temporary folder and look at which files remain. Inputs and folders are
 * local to each test, so the tests may run in any order.
 */
#include "index/results_page.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// What a link of the page says comes back whole from the address the engine reports for it.
QUrl Clicked(const QByteArray& page, const char* hrefStart) {
    // The first link that starts this way is taken. A missing one is recorded without stopping,
    // because gtest's fatal checks cannot be used in a function that returns a value.
    const qsizetype at = page.indexOf(QByteArray(QByteArray("href=\"") + hrefStart));
    EXPECT_GE(at, 0) << hrefStart;
    // Six is the length of the attribute name, the equals sign and the opening quote, so the slice
    // runs from the address to the next quote. A raw quote inside the address would cut it short
    // and the query would come back wrong.
    const qsizetype from = at + 6;
    const QString href = QString::fromUtf8(page.mid(from, page.indexOf('"', from) - from));
    // As the engine resolves it against the page's own address, entities undone.
    QString unescaped = href;
    unescaped.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    // Strict mode keeps Qt from repairing a badly encoded address, which would hide an encoding
    // mistake of the page.
    return QUrl::fromLocalFile(QStringLiteral("/prog/search.html"))
        .resolved(QUrl(unescaped, QUrl::StrictMode));
}

struct LinkRow {
    const char* name;
    const char* query;
};

class ResultsLinkTest : public ::testing::TestWithParam<LinkRow> {};

TEST_P(ResultsLinkTest, TheQueryComesBackAsTyped) {
    // The input has no hits on purpose: a programme's title stands in a bold element of the page's
    // own, which would defeat the check for that tag below.
    ResultsPageInput input;
    input.query = Text(GetParam().query);
    input.region = 8;
    const QByteArray page = ResultsPage(input);
    for (const char* link : {"search.html?q=", "search.html?watch="}) {
        const std::optional<ResultsLink> parsed = ParseResultsLink(Clicked(page, link));
        ASSERT_TRUE(parsed.has_value()) << link;
        if (const auto* again = std::get_if<SearchAgain>(&*parsed)) {
            EXPECT_EQ(again->query, input.query);
            // The page was made for region 8, yet its first search link must lead to region 0 and
            // not repeat the 8.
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

// The rows hold what an address could lose: & = # ? would split or end the query, %20 must not
// turn into a space, nor + into one as form decoding does, and the full-width space must not
// become an ASCII one.
INSTANTIATE_TEST_SUITE_P(Queries, ResultsLinkTest,
                         testing::Values(LinkRow{"Japanese", "プロ野球 -中継"},
                                         LinkRow{"UrlCharacters", "a&b=c#d?e%20f+g"},
                                         LinkRow{"Markup", "\"><script>alert(1)</script><b>"},
                                         LinkRow{"FullWidthSpace", "ニュース　天気"}),
                         RowName());

// A programme shows its span, channel, marks, title and cast line, the words marked, every outside
// text escaped; its link opens the listing at its hour.
TEST(ResultsPageProgrammes, ShowTheProgrammeAndSayWhatIsNotShown) {
    IndexHit hit;
    // The name agrees with the fields below: after the first digit come the region, 08, and the
    // listing's date, 20270105.
    hit.file = QStringLiteral("10820270105.htm");
    hit.hour = 0;
    hit.region = 8;
    hit.date = QDate(2027, 1, 5);
    guide::Programme programme;
    programme.region = 8;
    programme.date = hit.date;
    programme.channel = Text("<b>Ａ局</b>");
    // The listing is of the 5th, but 00:30 falls on the 6th. The page must show the calendar day,
    // 2027/01/06, a Wednesday, while the link still names the file of the 5th and its hour 0. The
    // offset of nine hours keeps the times independent of the machine's zone.
    programme.start = QDateTime(QDate(2027, 1, 6), QTime(0, 30), QTimeZone(9 * 3600));
    programme.stop = QDateTime(QDate(2027, 1, 6), QTime(1, 15), QTimeZone(9 * 3600));
    programme.title = Text("野球 <script>x</script>");
    programme.marks = {Text("新"), Text("字")};
    programme.text = Text("出演：野球&太郎");
    hit.programme = programme;
    // Highlights are start and length in the unescaped text. The title's word is at 0, and in the
    // cast line three characters come before it, so it starts at 3; both are two characters long.
    hit.titleHighlights = {{0, 2}};
    hit.textHighlights = {{3, 2}};
    ResultsPageInput input;
    input.query = Text("野球");
    input.result.hits = {hit};
    // With one hit in the list and a total of 3, the page must say that one is shown and 3 - 1 = 2
    // are left.
    input.result.total = 3;
    input.result.unreadListings = 2;
    input.result.readOnTheSpot = 4;
    const QString page = QString::fromUtf8(ResultsPage(input));
    EXPECT_TRUE(page.contains(Text("<a href=\"html/10820270105.htm#L0\">00:30〜01:15 "
                                   "&lt;b&gt;Ａ局&lt;/b&gt; 東京 地上波</a>")))
        << page.toStdString();
    EXPECT_TRUE(page.contains(Text("<span class=\"mark\">新</span><span class=\"mark\">字</span>"
                                   "<b><mark>野球</mark> &lt;script&gt;x&lt;/script&gt;</b>")));
    EXPECT_TRUE(
        page.contains(Text("<span class=\"cast\">出演：<mark>野球</mark>&amp;太郎</span>")));
    EXPECT_TRUE(page.contains(Text("2027/01/06(水)")));
    EXPECT_TRUE(page.contains(Text("3件（うち1件を表示、ほかに2件。")));
    EXPECT_TRUE(page.contains(Text("番組に読めない番組表（2）は時間帯で探しました。")));
    EXPECT_TRUE(page.contains(Text(
        "索引に書き込めないので、索引の後で変わった番組表（4）はファイルから直接探しました。")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script")));
}

TEST(ResultsLink, HitLinksNameAListingAndAnHourOnly) {
    const auto hit = ParseResultsLink(QUrl(QStringLiteral("file:///p/html/10820031113.htm#L21")));
    ASSERT_TRUE(hit && std::holds_alternative<OpenHit>(*hit));
    EXPECT_EQ(std::get<OpenHit>(*hit).file, QStringLiteral("10820031113.htm"));
    EXPECT_EQ(std::get<OpenHit>(*hit).hour, 21);
    // Near misses: no anchor, hour 24 where 23 is the last of a day, a name that is no listing,
    // another folder, the page itself, and a web address. Some may still parse as another kind of
    // link; only opening a hit is ruled out.
    for (const char* other :
         {"file:///p/html/10820031113.htm", "file:///p/html/10820031113.htm#L24",
          "file:///p/html/notes.htm#L4", "file:///p/image/10820031113.htm#L4",
          "file:///p/search.html", "https://example.com/search.html?q=x#L4"}) {
        const auto parsed = ParseResultsLink(QUrl(QString::fromLatin1(other)));
        EXPECT_TRUE(!parsed || !std::holds_alternative<OpenHit>(*parsed)) << other;
    }
}

// Saving or removing a watch word shows the page it was clicked on again: the search of its
// region, or the new hits.
TEST(ResultsLink, WatchLinksComeBackToThePageTheyStandOn) {
    ResultsPageInput input;
    input.query = Text("プロ野球");
    input.region = 25;
    const auto watch = ParseResultsLink(Clicked(ResultsPage(input), "search.html?watch="));
    ASSERT_TRUE(watch && std::holds_alternative<WatchLink>(*watch));
    EXPECT_EQ(std::get<WatchLink>(*watch).region, 25);
    // A saved word turns the watch link into an unwatch link, and region 0 has to survive the trip
    // just as 25 did.
    input.saved = true;
    input.region = 0;
    const auto unwatch = ParseResultsLink(Clicked(ResultsPage(input), "search.html?unwatch="));
    ASSERT_TRUE(unwatch && std::holds_alternative<UnwatchLink>(*unwatch));
    EXPECT_EQ(std::get<UnwatchLink>(*unwatch).region, 0);
    EXPECT_FALSE(std::get<UnwatchLink>(*unwatch).fromNewHits);

    WatchHits found;
    found.query = input.query;
    // The list of hits stays empty; the total alone is set, and the unwatch link must be there all
    // the same.
    found.result.total = 1;
    const auto fromNew =
        ParseResultsLink(Clicked(NewHitsPage({found}, true), "search.html?unwatch="));
    ASSERT_TRUE(fromNew && std::holds_alternative<UnwatchLink>(*fromNew));
    EXPECT_EQ(std::get<UnwatchLink>(*fromNew).query, input.query);
    EXPECT_TRUE(std::get<UnwatchLink>(*fromNew).fromNewHits);
}

// A page with programmes offers them as a calendar file; a saved word not yet followed offers to
// follow it in the watch words' calendar. Each link names the page's query and region.
TEST(ResultsLink, CalendarLinksStandWhereTheyCanDoSomething) {
    struct Case {
        const char* name;
        qsizetype total;
        bool saved;
        bool followed;
        bool offersSave;
        bool offersFollow;
    };
    // The rows pin two independent conditions: saving needs a total above 0, following needs a
    // word that is saved and not yet followed. NoHits therefore offers to follow but has nothing
    // to save.
    for (const Case& c :
         {Case{"NoHits", 0, true, false, false, true}, Case{"Hits", 3, false, false, true, false},
          Case{"SavedWord", 3, true, false, true, true},
          Case{"FollowedAlready", 3, true, true, true, false}}) {
        SCOPED_TRACE(c.name);
        ResultsPageInput input;
        input.query = Text("映画 -字");
        input.region = 8;
        input.result.total = c.total;
        input.saved = c.saved;
        input.followed = c.followed;
        const QByteArray page = ResultsPage(input);
        EXPECT_EQ(page.contains("href=\"search.html?ics="), c.offersSave);
        EXPECT_EQ(page.contains("href=\"search.html?follow="), c.offersFollow);
        // Clicked reports a failure for a link that is not on the page, so it is called just where
        // the row expects one.
        if (c.offersSave) {
            const auto save = ParseResultsLink(Clicked(page, "search.html?ics="));
            ASSERT_TRUE(save && std::holds_alternative<SaveCalendar>(*save));
            EXPECT_EQ(std::get<SaveCalendar>(*save).query, input.query);
            EXPECT_EQ(std::get<SaveCalendar>(*save).region, 8);
        }
        if (c.offersFollow) {
            const auto follow = ParseResultsLink(Clicked(page, "search.html?follow="));
            ASSERT_TRUE(follow && std::holds_alternative<FollowInCalendar>(*follow));
            EXPECT_EQ(std::get<FollowInCalendar>(*follow).query, input.query);
        }
    }
}

// Every search a page of its own, numbered on; the newest are kept, the oldest removed, and no
// other file of the folder is touched.
TEST(ResultsPageFiles, EachPageIsANewFileAndOnlyTheNewestAreKept) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A failed ASSERT_TRUE leaves this lambda, not the test around it.
    const auto put = [&folder](const char* name) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("theirs");
    };
    // Each name misses the writer's pattern in one respect: no number, another extension, another
    // beginning.
    for (const char* name : {"search-notes.html", "search-3.htm", "research-2.html"}) {
        put(name);
    }
    put("search.html"); // the one page of earlier versions
    // Three pages too many, so those with index 0 to 2 must be gone at the end and the rest must
    // still hold their own text.
    const qsizetype written = kResultsPagesKept + 3;
    QStringList paths;
    for (qsizetype i = 0; i < written; ++i) {
        const std::optional<QString> path =
            WriteNewResultsPage(folder.path(), "page " + QByteArray::number(i));
        ASSERT_TRUE(path.has_value());
        EXPECT_FALSE(paths.contains(*path));
        EXPECT_TRUE(IsResultsPageName(QFileInfo(*path).fileName())) << path->toStdString();
        paths.append(*path);
    }
    for (qsizetype i = 0; i < written; ++i) {
        const bool kept = i >= written - kResultsPagesKept;
        EXPECT_EQ(QFile::exists(paths[i]), kept) << i;
        if (kept) {
            EXPECT_EQ(ReadAll(paths[i]), "page " + QByteArray::number(i));
        }
    }
    // Hidden files are listed too, so that a temporary file with a leading dot would show up.
    QStringList others = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    // IsResultsPageName refuses search.html, so this filter does not drop it: its absence from the
    // expected names proves that the writer removed it.
    others.removeIf([](const QString& name) { return IsResultsPageName(name); });
    others.sort();
    EXPECT_EQ(others,
              (QStringList{QStringLiteral("research-2.html"), QStringLiteral("search-3.htm"),
                           QStringLiteral("search-notes.html")}))
        << "no temporary left, nothing else touched, the old single page gone";
}

TEST(ResultsPageFiles, NamesOfTheWriterOnly) {
    for (const char* name : {"search-1.html", "search-42.html"}) {
        EXPECT_TRUE(IsResultsPageName(QString::fromLatin1(name))) << name;
    }
    // The last two end in a valid name but carry a path: a bare file name is required, so a match
    // cannot point outside the folder.
    for (const char* name : {"search.html", "search-.html", "search-1.htm", "search-1.html.tmp",
                             "search-x.html", "../search-1.html", "html/search-1.html"}) {
        EXPECT_FALSE(IsResultsPageName(QString::fromLatin1(name))) << name;
    }
}

} // namespace
