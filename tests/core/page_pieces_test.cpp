// A page walked once into what its readers need: the cases where markup is not what it seems.
#include "core/page_pieces.h"
#include "support/test_helpers.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// "T[text]", "B", "L[address]", "/L", "P[address]", "A4", "table", "/table", "tr", "/tr",
// "td2x3", "/td".
QString Shown(const PagePiece& piece) {
    // Made for each kind, though just text, links and pictures show it.
    const QString text = QLatin1Char('[') + piece.text.toString() + QLatin1Char(']');
    // There is no default, so a compiler can warn when a new kind lacks a case. Such a kind would
    // show as an empty string and leave a doubled space in the joined line.
    switch (piece.kind) {
    case PagePiece::Text:
        return QLatin1Char('T') + text;
    case PagePiece::Break:
        return QStringLiteral("B");
    case PagePiece::LinkStart:
        return QLatin1Char('L') + text;
    case PagePiece::LinkEnd:
        return QStringLiteral("/L");
    case PagePiece::Picture:
        return QLatin1Char('P') + text;
    case PagePiece::Anchor:
        return QLatin1Char('A') + QString::number(piece.number);
    case PagePiece::Table:
        return QStringLiteral("table");
    case PagePiece::TableEnd:
        return QStringLiteral("/table");
    case PagePiece::Row:
        return QStringLiteral("tr");
    case PagePiece::RowEnd:
        return QStringLiteral("/tr");
    case PagePiece::Cell:
        // The rows spanned come first, then the columns: rowspan=3 with COLSPAN='2' shows as
        // td3x2.
        return QStringLiteral("td%1x%2").arg(piece.number).arg(piece.span);
    case PagePiece::CellEnd:
        return QStringLiteral("/td");
    }
    return {};
}

struct PiecesCase {
    const char* name;
    const char* page;
    const char* pieces; // Shown of each, separated by spaces
};

class PagePiecesTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(PagePiecesTest, WalksThePageAsABrowserShowsIt) {
    // The pieces hold views into this string, so it needs a name and must outlive them.
    const QString page = Text(GetParam().page);
    const PagePieces walked = WalkPage(page);
    QStringList shown;
    for (const PagePiece& piece : walked.pieces) {
        shown.append(Shown(piece));
    }
    EXPECT_EQ(shown.join(QLatin1Char(' ')), Text(GetParam().pieces));
}

// A tag can part two texts without a piece of its own, as <b> does, while <br>, <P> and <tbody>
// also give a break. Ends are not balanced: a bare <a> gives no L yet its </a> gives /L, and a
// cell that is never closed gets no /td. A rowspan of 0 is kept, but a colspan that is no number
// reads as 1.
INSTANTIATE_TEST_SUITE_P(
    Markup, PagePiecesTest,
    ::testing::Values(
        PiecesCase{"EntitiesDecodedInTheirRun", "a&amp;b&#x30A2;&#12354;c", "T[a&bアあc]"},
        PiecesCase{"NotAnEntity", "AT&T &unknown; &#0; &amp", "T[AT&T &unknown; &#0; &amp]"},
        PiecesCase{"CommentPartsNothing", "ニュ<!-- x -->ース<!-- open", "T[ニュース]"},
        PiecesCase{"ScriptAndStyleShowNothing", "a<script>x<td>y</script>b<STYLE>td{}</style>c",
                   "T[a] T[b] T[c]"},
        PiecesCase{"LessThanThatStartsNoTagIsText", "1 < 2 <> 3 </ 4", "T[1 < 2 <> 3 </ 4]"},
        PiecesCase{"TagNeverClosedIsText", "a <b title='x>y", "T[a <b title='x>y]"},
        PiecesCase{"OtherTagsPartTexts", "a<b>b</b><br>c<P>d", "T[a] T[b] B T[c] B T[d]"},
        PiecesCase{"LinksAnchorsAndPictures",
                   "<A NAME='L4'><a href=\" /x?a=1&amp;b=2 \">t</a><a>u</a><img src='n.gif'>",
                   "A4 L[/x?a=1&b=2] T[t] /L T[u] /L P[n.gif]"},
        PiecesCase{"LinkWithoutAddress", "<a href=''>t</a><a target=x>u</a>",
                   "L[] T[t] /L L[] T[u] /L"},
        PiecesCase{"TableStructureAndSpans",
                   "<TABLE><tbody><tr><th>時</th><td rowspan=3 COLSPAN='2'>x</td><td "
                   "rowspan=0 colspan=zz>y</tr></table>",
                   "table B tr td1x1 T[時] /td td3x2 T[x] /td td0x1 T[y] /tr /table"}),
    RowName());

TEST(PagePiecesTextTest, TextsPointIntoThePageOrTheDecodedBuffer) {
    const QString page = QStringLiteral("plain<b>a&amp;b</b>");
    const PagePieces walked = WalkPage(page);
    // The indexing below needs both pieces, so a wrong count ends the test here. The closing </b>
    // adds none.
    ASSERT_EQ(walked.pieces.size(), 2u);
    EXPECT_EQ(walked.pieces[0].text.data(), page.constData());
    // "plain<b>" is 8 characters long, so a view into the page would start at offset 8. The entity
    // makes the shown text differ from the page's characters, so it has to live in a buffer
    // elsewhere.
    EXPECT_NE(walked.pieces[1].text.data(), page.constData() + 8);
    EXPECT_EQ(walked.pieces[1].text, QStringLiteral("a&b"));
}

} // namespace
