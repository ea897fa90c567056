#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// What search sees of a listing file: the text between two hour anchors, as a reader sees it.

// The text a page shows for its bytes: decoded by the page's own charset (CP932 when it names
// Shift_JIS or none, UTF-8 or EUC-JP when it says so), tags removed (those that break a line
// or a cell leave a space, others nothing, so a word split by markup stays one word), entities
// decoded, runs of white space made one space, and NFKC applied: ﾆｭｰｽ reads ニュース and ＮＨＫ
// reads NHK. ASCII case is kept for display; matching ignores it.
struct HourBlock {
    int hour = 0; // the anchor's number, as in #L
    QString text;
};
QList<HourBlock> ListingHourBlocks(const QByteArray& bytes);
// The same of the page's text, for a caller that decoded it already.
QList<HourBlock> ListingHourBlocksOfText(QStringView text);
// The same of the page's pieces, for a caller that walked it already.
struct PagePieces;
QList<HourBlock> ListingHourBlocksOfPieces(const PagePieces& page);
// The same in UTF-8, as the index keeps them.
struct Utf8HourBlock {
    int hour = 0;
    QByteArray text;
};
QList<Utf8HourBlock> ListingHourBlocksUtf8(const PagePieces& page);

// NFKC, as QString::normalized gives it, with the characters of Japanese text that it leaves
// alone passed over quickly.
QString NormalizeKc(QStringView text);

// The UTF-8 of NormalizeKc(text) after out; true when NFKC left every character as it was.
bool AppendNormalizedKcUtf8(QByteArray& out, QStringView text);

// Folding for comparison: NFKC, then ASCII letters in small case.
QString FoldForSearch(QStringView text);

// A query: words separated by spaces (full-width ones too) must all occur in a programme or an
// hour; a word that starts with "-" must not. A phrase in double quotes is one word, its spaces
// and all. "mark:新" is the mark 新 alone (a plain 新 is the mark or the text). Words are folded.
struct SearchQuery {
    QStringList words;
    QStringList excluded;
    bool IsEmpty() const { return words.isEmpty(); }
};
SearchQuery ParseQuery(const QString& text);

// A programme's searchable text holds each of its marks between two of these, so that a word
// asking for a mark finds that mark and no text.
inline constexpr char16_t kMarkSeparator = u'\x1e';
inline constexpr char kMarkPrefix[] = "mark:";
// The word that finds the mark alone.
QString MarkWord(QStringView mark);
// What a query's words are looked for in: the programme's title, its other text and each of its
// marks as MarkWord gives it, folded with NFKC.
QString ProgrammeSearchText(const QString& title, const QString& text, const QStringList& marks);
// The text of a query as a user would type it again.
QString QueryText(const SearchQuery& query);

// Where the folded word first occurs in text at or after from, ASCII case ignored; -1 when not.
qsizetype FindFolded(QStringView text, QStringView foldedWord, qsizetype from = 0);
