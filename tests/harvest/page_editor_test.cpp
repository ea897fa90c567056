/*
 * Tests the page editor on three levels: the first pass, which keeps the listing section, the
 * second pass, which writes the hour anchors and points pictures at ../image/, and the whole edit,
 * which ends with kListingTrailer. Tables of small pages pin the exact bytes, the picture list and
 * the report of what a page held. Random pages are then run through both passes and compared with
 * the per-byte rules in page_editor_reference. Two large inputs check that the first pass yields
 * and that the second stays fast with very many pictures.
 */
#include "harvest/page_editor.h"
#include "harvest/page_editor_reference.h"
#include "support/test_helpers.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Readable failure messages: bytes as an escaped string.
void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toPercentEncoding("<>/!-='\" ").toStdString() << '"';
}

namespace {

using namespace page_editor_reference;

// The length comes from the view, so a zero byte inside the text survives, but only if the caller
// passes a ""sv literal: a plain literal becomes a view that ends at its first zero.
QByteArray Bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A page with the service's markers around section; what pass 1 keeps of it is
// "<html>" + "<!--- navi-->" + section.
QByteArray Page(std::string_view section) {
    // Copying stops at the first byte of the HEADER marker, starts again at the first byte of the
    // navi marker and stops at the first byte of the link marker. So of the three only the navi
    // marker stays, and </center> ends the pass before the footer.
    return Bytes("<html><!--- HEADER --><p>banner</p><!--- navi-->") + Bytes(section) +
           Bytes("<!--- link--><a href='x'>x</a></center><p>footer</p></html>");
}

// The trailer is the editor's own constant here. The cases that write out </TABLE></BODY></HTML>
// by hand are the ones that pin its text.
QByteArray Listing(std::string_view edited) {
    return Bytes("<html><!--- navi-->") + Bytes(edited) + Bytes(kListingTrailer);
}

// One page with the exact bytes and the exact picture list the edit must give. list3 is in the
// order of the texts, not of the page: a/b/c.gif comes before pic.gif although the page shows it
// second.
struct EditCase {
    const char* name;
    QByteArray page;
    QByteArray listing;
    QStringList list3;
};

// GoogleTest finds this overload by the argument's type and shows the case's name in place of a
// dump of the struct.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class EditListingPageTest : public testing::TestWithParam<EditCase> {};

TEST_P(EditListingPageTest, WritesListingAndCollectsPictures) {
    const EditCase& c = GetParam();
    // The stale entry is in no expected list, so a case passes only if the edit replaces what the
    // list held before.
    TextList list3{true, {QStringLiteral("stale.gif")}};
    const QByteArray listing = EditListingPage(c.page, list3, nullptr);
    EXPECT_EQ(listing, c.listing);
    EXPECT_EQ(list3.items, c.list3);
}

using namespace std::string_view_literals;

// Two counts explain most rows. The hour mark is 22 bytes long and the anchor name takes the two
// bytes after it, dropping the second if it is "<": "4<" gives L4, "12" gives L12, "4 " gives "L4
// ". A picture address starts 10 bytes after the "s" of src=, the length of "src='/ntv/": from
// '/ntv/img/new.gif' the list gets img/new.gif and the page gets ../image/new.gif.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditListingPageTest,
    testing::Values(
        EditCase{"WorkedExample",
                 Bytes("<html><body><!--- HEADER --><p>banner</p><!--- navi-->"
                       "<tr><td><font color=''><small>4<br></small></font></td>"
                       "<td><img src='/ntv/img/new.gif'></td></tr>"
                       "<tr><td><font color=''><small>12<br></small></font></td></tr>"
                       "<!--- link--><a href='/a'>a</a></center><p>footer</p></body></html>"),
                 Bytes("<html><body><!--- navi-->"
                       "<tr><td><font color=''><small><A NAME='L4'>4<br></small></font></td>"
                       "<td><img src='../image/new.gif'></td></tr>"
                       "<tr><td><font color=''><small><A NAME='L12'>12<br></small></font></td>"
                       "</tr></TABLE></BODY></HTML>"),
                 {QStringLiteral("img/new.gif")}},
        EditCase{"MarkersIgnoreCase",
                 Bytes("<html><!--- Header -->b<!--- NAVI-->"
                       "<FONT COLOR=''><SMALL>7<br><IMG SRC='/ntv/pic.gif'>"
                       "<!--- Link-->l</CENTER>f"),
                 Bytes("<html><!--- NAVI--><font color=''><small><A NAME='L7'>7<br>"
                       "<IMG src='../image/pic.gif'></TABLE></BODY></HTML>"),
                 {QStringLiteral("pic.gif")}},
        // Only A to Z fold: a byte 32 away from a mark's own ("\x1d" for "=", "\x1e" for ">")
        // makes no mark.
        EditCase{"OnlyLettersFoldInMarks",
                 Page("<img src\x1d'/ntv/a.gif'><img SRC='/ntv/b.gif'>"
                      "<font color=''><small\x1e"
                      "4<br><FONT COLOR=''><SMALL>5<br>"),
                 Listing("<img src\x1d'/ntv/a.gif'><img src='../image/b.gif'>"
                         "<font color=''><small\x1e"
                         "4<br><font color=''><small><A NAME='L5'>5<br>"),
                 {QStringLiteral("b.gif")}},
        EditCase{"HourTexts",
                 Page("<font color=''><small>4<br>"
                      "<font color=''><small>12<br>"
                      "<font color=''><small>4 x"),
                 Listing("<font color=''><small><A NAME='L4'>4<br>"
                         "<font color=''><small><A NAME='L12'>12<br>"
                         "<font color=''><small><A NAME='L4 '>4 x"),
                 {}},
        EditCase{"PictureNamesAreLastSegments",
                 Page("<img src='/ntv/pic.gif'><img src='/ntv/a/b/c.gif'>"),
                 Listing("<img src='../image/pic.gif'><img src='../image/c.gif'>"),
                 {QStringLiteral("a/b/c.gif"), QStringLiteral("pic.gif")}},
        EditCase{"RepeatedPictureListedOnce",
                 Page("<img src='/ntv/img/x.gif'><img src='/ntv/img/x.gif'>"),
                 Listing("<img src='../image/x.gif'><img src='../image/x.gif'>"),
                 {QStringLiteral("img/x.gif")}},
        EditCase{"ZeroBytesDropped",
                 Bytes("<ht\0ml>\0<!--- HEADER -->b<!--- navi-->a\0\0b<font color=''><small>"
                       "5<\0img src='/ntv/z.gif'>\0<!--- link--></center>"sv),
                 Listing("ab<font color=''><small><A NAME='L5'>5<img src='../image/z.gif'>"),
                 {QStringLiteral("z.gif")}},
        // The hour text is taken as it stands, so a zero there is part of the anchor name.
        EditCase{"ZeroAfterHourDigitStaysInAnchorName",
                 Page("<font color=''><small>5\0<"sv),
                 Listing("<font color=''><small><A NAME='L5\0'>5<"sv),
                 {}},
        EditCase{"HourTextTakesPictureMarkThatFollows",
                 Page("<font color=''><small>src='/ntv/q.gif'>"),
                 Listing("<font color=''><small><A NAME='Lsr'>src='../image/q.gif'>"),
                 {QStringLiteral("q.gif")}},
        EditCase{"HourMarkRightAfterHourMarkIsItsHourText",
                 Page("<font color=''><small><font color=''><small>5<"),
                 Listing("<font color=''><small><A NAME='L<f'><font color=''><small>5<"),
                 {}},
        EditCase{"NoHeaderKeepsWholePage",
                 Bytes("<html><p>x</p><!--- navi--><!--- link--></center>f</html>"),
                 Bytes("<html><p>x</p><!--- navi--><!--- link--></center>f</html>"
                       "</TABLE></BODY></HTML>"),
                 {}},
        EditCase{"HeaderWithoutNaviKeepsHead",
                 Bytes("<html><!--- HEADER -->b<!--- link--></center>f"),
                 Bytes("<html></TABLE></BODY></HTML>"),
                 {}},
        EditCase{"NaviWithoutLinkKeepsToEnd",
                 Bytes("<html><!--- HEADER -->b<!--- navi-->rows</center>f"),
                 Bytes("<html><!--- navi-->rows</center>f</TABLE></BODY></HTML>"),
                 {}},
        // Without a closing apostrophe the address runs to the end of the section.
        EditCase{"PictureAddressWithoutApostrophe",
                 Page("<img src='/ntv/img/x.gif"),
                 Listing("<img src='../image/x.gif"),
                 {QStringLiteral("img/x.gif")}},
        // An address that starts past the end is empty: it names no picture and is not listed.
        EditCase{
            "PictureMarkAtSectionEnd", Page("<img src='/nt"), Listing("<img src='../image/"), {}},
        EditCase{"EmptyPictureAddressNotListed",
                 Page("<img src='/ntv/'>"),
                 Listing("<img src='../image/'>"),
                 {}},
        EditCase{"HourMarkAtSectionEnd",
                 Page("<font color=''><small>"),
                 Listing("<font color=''><small><A NAME='L'>"),
                 {}},
        EditCase{"HourDigitAtSectionEnd",
                 Page("<font color=''><small>9"),
                 Listing("<font color=''><small><A NAME='L9'>9"),
                 {}}),
    RowName());

// A section of n hour rows.
QByteArray Hours(int n) {
    QByteArray rows;
    for (int hour = 0; hour < n; ++hour) {
        // One mark for each row, so n rows give n anchors. A one-digit hour is followed by "<",
        // which keeps the anchor name to that digit.
        rows += "<tr><td><font color=''><small>" + QByteArray::number(hour) + "<br></td></tr>";
    }
    return rows;
}

// A page and what the report must say of it. markersMet counts the section markers met in their
// order, up to 4: HEADER, navi, link and </center>. Whether the page is recognised hangs on the
// hours, not on the markers: 24 hours with no marker pass, while 19 hours with all four fail.
struct ReportCase {
    const char* name;
    QByteArray page;
    int markersMet;
    int anchors;
    bool recognised;
    const char* missing; // a piece of what the message names
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

class EditReportTest : public testing::TestWithParam<ReportCase> {};

// The guard that keeps a redesigned page or a notice out of the store reads this report.
TEST_P(EditReportTest, SaysWhatThePageHeld) {
    const ReportCase& c = GetParam();
    TextList list3{true, {}};
    EditReport report;
    report.hourAnchors = 99; // a report is filled afresh, not added to
    // The report is filled from what was kept, not from the raw page: in HeaderOnly the 24 hours
    // stand after the HEADER marker, are dropped with it, and count as 0 anchors.
    const QByteArray listing = EditListingPage(c.page, list3, nullptr, &report);
    EXPECT_EQ(report.sectionMarkersMet, c.markersMet);
    EXPECT_EQ(report.hourAnchors, c.anchors);
    EXPECT_EQ(report.Recognised(), c.recognised);
    if (!c.recognised) {
        // Read as UTF-8 because one piece is Japanese. Rows that are recognised leave the piece
        // empty and never get here.
        EXPECT_TRUE(report.Missing().contains(QString::fromUtf8(c.missing)))
            << report.Missing().toStdString();
    }
    // The report changes nothing of the edit itself.
    TextList plain{true, {}};
    EXPECT_EQ(EditListingPage(c.page, plain, nullptr), listing);
}

// The rows go to Page through constData(), which ends at the first zero byte; Hours writes none,
// so nothing is lost. 20 and 19 hours stand on either side of the bound.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditReportTest,
    testing::Values(
        ReportCase{"DayPage", Page(Hours(24).constData()), 4, 24, true, ""},
        ReportCase{"TwentyHoursAreEnough", Page(Hours(20).constData()), 4, 20, true, ""},
        ReportCase{"NineteenAreNot", Page(Hours(19).constData()), 4, 19, false, "19"},
        ReportCase{"NoEndMarkerIsStillASection",
                   Bytes("<html><!--- HEADER --><!--- navi-->") + Hours(24) +
                       Bytes("<!--- link-->"),
                   3, 24, true, ""},
        ReportCase{"MaintenanceNotice",
                   Bytes("<html><body><p>") + QByteArray(3000, 'm') + Bytes("</p></body></html>"),
                   0, 0, false, "<!--- HEADER -->"},
        ReportCase{"OtherMarkersAndHourCells",
                   Bytes("<html><!-- header --><!-- listing --><span class=hour>4</span>"
                         "<!-- links --></center>"),
                   0, 0, false, "<!--- HEADER -->"},
        ReportCase{"HeaderOnly", Bytes("<html><!--- HEADER -->") + Hours(24), 1, 0, false,
                   "<!--- navi-->"},
        // The markers shape what is kept; a kept day of hours is a listing however they stand.
        ReportCase{"SectionNeverClosed", Bytes("<html><!--- HEADER --><!--- navi-->") + Hours(24),
                   2, 24, true, ""},
        ReportCase{"NoHeaderKeepsTheWholePage", Bytes("<html><body>") + Hours(24), 0, 24, true, ""},
        ReportCase{"CutShortAfterItsHours",
                   Bytes("<html><!--- HEADER --><!--- navi-->") + Hours(24) +
                       Bytes("<img src='/ntv/img/ne"),
                   2, 24, true, ""},
        ReportCase{"SectionWithTooFewHours",
                   Bytes("<html><!--- HEADER --><!--- navi-->") + Hours(3) + Bytes("<!--- link-->"),
                   3, 3, false, "時刻の欄が 3 個"}),
    RowName());

TEST(KeepListingSectionTest, YieldsAndKeepsTheSameBytesWithOrWithoutYield) {
    // 2000 rows of 45 or 46 bytes make a section of about 91,000 bytes, long enough that the pass
    // has to yield at least once.
    QByteArray rows;
    for (int hour = 0; hour < 2000; ++hour) {
        rows += "<tr><td><font color=''><small>" + QByteArray::number(hour % 24) + "<br></td></tr>";
    }
    // Page copies the bytes, so the temporary string may go at the end of this line.
    const QByteArray page = Page(rows.toStdString());
    int yields = 0;
    const QByteArray yielded = KeepListingSection(page, [&yields] { ++yields; });
    // Only a lower bound, so the test does not depend on how many bytes lie between two yields.
    EXPECT_GE(yields, 1);
    EXPECT_EQ(yielded, KeepListingSection(page, nullptr));
    // nullptr and an empty function both mean no yield. The pass has to test for that before it
    // calls, since calling an empty std::function throws.
    EXPECT_EQ(yielded, KeepListingSection(page, std::function<void()>{}));
    EXPECT_EQ(yielded, Bytes("<html><!--- navi-->") + rows);
}

// Builds pages by chance and by measure, then holds each pass to its per-byte definition. The
// second pass is fed what the first one kept, as in a real edit.
TEST(PageEditorPropertyTest, MatchesPerByteDefinitionOnRandomPages) {
    // Whole marks, marks in other case, marks cut short and single bytes, so that near misses and
    // marks running into each other turn up often. "\x83\x65" is a double-byte character whose
    // second byte is an ASCII letter. The last entry needs its sv suffix: without it the view
    // would be empty and no page would hold a zero byte.
    const std::array<std::string_view, 22> fragments = {"<!--- HEADER -->",
                                                        "<!--- header -->",
                                                        "<!--- HEAD",
                                                        "<!--- navi-->",
                                                        "<!--- NaVi-->",
                                                        "<!--- nav",
                                                        "<!--- link-->",
                                                        "<!--- LINK--",
                                                        "</center>",
                                                        "</CENTER",
                                                        "<font color=''><small>",
                                                        "<FONT color=''><SMALL>",
                                                        "<font color=''",
                                                        "src='/ntv/",
                                                        "SRC=",
                                                        "s",
                                                        "'",
                                                        "/",
                                                        "<",
                                                        "ab",
                                                        "\x83\x65",
                                                        "\0"sv};
    // A fixed seed repeats the same pages on each run with the same standard library; how the
    // distributions map the generator's numbers is left to the library, so another one may build
    // other pages.
    std::mt19937 random(20031113);
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<size_t> pick(0, fragments.size() - 1);
    // A count of 0 is wanted too: it gives the empty page.
    std::uniform_int_distribution<int> length(0, 60);
    QList<QByteArray> pages;
    for (int round = 0; round < 400; ++round) {
        QByteArray page;
        const int count = length(random);
        for (int i = 0; i < count; ++i) {
            page += Bytes(fragments[pick(random)]);
        }
        pages += page;
    }
    // Markers that straddle the pass's scan strides of a few thousand bytes.
    for (qsizetype gap = 4064; gap <= 4096; ++gap) {
        const QByteArray filler(gap, 'x');
        // With a gap of 4090 the 16-byte HEADER marker covers bytes 4090 to 4105 and so lies
        // across offset 4096; the other gaps shift it and the later markers byte by byte.
        pages += filler + "<!--- HEADER -->" + filler + "<!--- navi-->" + filler + "<!--- link-->" +
                 filler + "</center>" + filler;
    }
    for (const QByteArray& page : std::as_const(pages)) {
        // indexOf finds the first page with equal bytes, so a repeated page, such as an empty one,
        // may be reported under an earlier number.
        SCOPED_TRACE(testing::Message() << "page " << pages.indexOf(page));
        // A yield that does nothing, so that the pass runs as it does for a caller that yields.
        const QByteArray kept = KeepListingSection(page, [] {});
        // An assertion that ends the test, because a wrong first pass would make the comparison of
        // the second meaningless.
        ASSERT_EQ(kept, NaiveKeepListingSection(page));
        // Left at its defaults, unlike the lists made with true above: the items then stand in the
        // order of first appearance, which is how the reference collects them.
        TextList list3{};
        QStringList naiveList3;
        ASSERT_EQ(AnchorHoursAndPictures(kept, list3),
                  NaiveAnchorHoursAndPictures(kept, naiveList3));
        // Both lists were filled while the assertion above evaluated its arguments, so this check
        // has to come after it.
        ASSERT_EQ(list3.items, naiveList3);
    }
}

// A page naming a vast number of distinct pictures in scrambled order, each twice, and a few whose
// bytes are above ASCII: the list is complete, unique and in the order of the texts, and it
// comes out in a moment rather than in quadratic time.
TEST(AnchorHoursAndPictures, ListsManyDistinctPicturesSortedOnce) {
    constexpr int kPictures = 200000;
    std::vector<int> order(kPictures);
    std::iota(order.begin(), order.end(), 0);
    // How the numbers are scrambled does not matter to the result, as input and expectations are
    // both built from this order.
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    QByteArray section;
    QByteArray expectedEdited;
    QStringList expectedList3;
    // Adds one picture to the section and to the expected output together, so the two stay in
    // step. For 42 the section gets /ntv/p/42 and the output ../image/42, while the list is to
    // hold p/42.
    const auto picture = [&](const QByteArray& name) {
        section += "<img src='/ntv/p/" + name + "'>";
        expectedEdited += "<img src='../image/" + name + "'>";
    };
    for (const int n : order) {
        picture(QByteArray::number(n));
        expectedList3 += QStringLiteral("p/") + QString::number(n);
    }
    // Latin-1 turns each byte into the character of the same number, so these sort by byte value,
    // after all the digits: z, then the name starting with 0x83, then the one starting with 0xe9.
    for (const QByteArray& high :
         {QByteArray("\xe9t\xe9"), QByteArray("z"), QByteArray("\x83\x65")}) {
        picture(high);
        expectedList3 += QStringLiteral("p/") + QString::fromLatin1(high);
    }
    // The second appearance of each number, in reverse order. Nothing is added to the expected
    // list, because a repeat must not be listed again.
    for (auto n = order.rbegin(); n != order.rend(); ++n) {
        picture(QByteArray::number(*n));
    }
    // Sorted as texts, not as numbers: p/10 comes before p/2.
    std::sort(expectedList3.begin(), expectedList3.end());

    TextList list3{true, {QStringLiteral("stale.gif")}};
    const QByteArray edited = AnchorHoursAndPictures(section, list3);
    // The 200,000 numbers and the three high or lettered names; stale.gif must be gone.
    EXPECT_EQ(list3.items.size(), kPictures + 3);
    // Compared inside EXPECT_TRUE so that a failure does not print hundreds of thousands of
    // entries.
    EXPECT_TRUE(list3.items == expectedList3);
    EXPECT_TRUE(edited == expectedEdited);
}

} // namespace
