/*
 * Runs stored listing pages through the programme reader and compares what comes out, one line of
 * text for each programme. A page's bytes go in together with a listing name, from which the
 * reader takes band, region and date. The first group of cases expects a readable grid, the second
 * expects a reason and no programmes at all. The last group reads two days and lets SettleStops
 * fill in the stops that the first day had to leave open, so it depends on the reader working.
 */
#include "guide/programme_reader.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Every fixture is a stored listing of VHF, 東京, 5 January 2027 (the next day's of the 6th).
const QString kListing = QStringLiteral("10820270105.htm");
// Its digits end in the date 20270106, one day after kListing. That makes its programmes the ones
// that can close the open stops of the 5th.
const QString kNextListing = QStringLiteral("10820270106.htm");

// Returns the bytes as stored, so decoding the page's character set is left to the reader under
// test.
QByteArray Fixture(const char* name) {
    return ReadAll(QStringLiteral(DRAVOLIN_FIXTURES "/guide/") + QLatin1String(name));
}

// The day of the month is part of the text because a listing runs past midnight: 00:30 in the
// listing of the 5th must read "06 00:30".
QString Time(const QDateTime& time) {
    if (!time.isValid()) {
        return QStringLiteral("…");
    }
    return time.toString(QStringLiteral("dd HH:mm"));
}

// "channel | dd HH:mm-dd HH:mm | title | marks | detail | text"; an open stop reads "…".
QString Summary(const guide::Programme& programme) {
    // Empty fields keep their place, so a programme without marks, detail or text still has all
    // its separators, as in "放送休止 |  |  | ".
    return QStringList{
        programme.channel, Time(programme.start) + QLatin1Char('-') + Time(programme.stop),
        programme.title,   programme.marks.join(QLatin1Char(',')),
        programme.detail,  programme.text}
        .join(QStringLiteral(" | "));
}

// Keeps the reader's order, so comparing two such lists also checks the order of the programmes.
QStringList Summaries(const QList<guide::Programme>& programmes) {
    QStringList lines;
    for (const guide::Programme& programme : programmes) {
        lines.append(Summary(programme));
    }
    return lines;
}

QStringList Lines(const std::vector<const char*>& lines) {
    QStringList texts;
    for (const char* line : lines) {
        texts.append(Text(line));
    }
    return texts;
}

// One page and what must be read from it. The name becomes part of the test's name through
// RowName.
struct GridCase {
    const char* name;
    const char* fixture;
    std::vector<const char*> programmes;
    // Cells of the grid and programmes are counted separately. One cell can hold several
    // programmes, and one programme can belong to several channels.
    qsizetype cells;
    // Lower than cells when a cell could not be read; no_minute.htm gives 9 of 10.
    qsizetype cellsRead;
};

class ReadableGridTest : public testing::TestWithParam<GridCase> {};

TEST_P(ReadableGridTest, GivesEveryProgrammeWithItsChannelTimesTitleMarksAndText) {
    const GridCase& row = GetParam();
    const guide::ReadResult read = guide::ReadProgrammes(Fixture(row.fixture), kListing);
    // Prints the reason as a number when a page that should be readable is refused.
    EXPECT_TRUE(read.report.Readable()) << int(read.report.unreadable);
    // Comparing whole lists catches a missing, extra or misplaced programme as well as a wrong
    // field.
    EXPECT_EQ(Summaries(read.programmes), Lines(row.programmes));
    // In rowspan.htm 15 cells give 16 programmes, because Ｂ局's cell for 6-8時 holds two. In
    // colspan.htm 8 cells give 9, because one cell counts for both Ｂ局 and Ｃ局.
    EXPECT_EQ(read.report.cells, row.cells);
    EXPECT_EQ(read.report.cellsRead, row.cellsRead);
    for (const guide::Programme& programme : read.programmes) {
        EXPECT_EQ(programme.band, 0);
        EXPECT_EQ(programme.region, 8);
        // The date is that of the listing, not of the start: a programme at 00:30 on the 6th still
        // belongs to the 5th.
        EXPECT_EQ(programme.date, QDate(2027, 1, 5));
        // The start must carry Japan's offset itself, since the summaries print only the clock
        // time and would look the same in another zone.
        EXPECT_EQ(programme.start.offsetFromUtc(), 9 * 3600);
    }
}

// Expected programmes run channel by channel and by time within a channel. Each stop is the next
// start on the same channel: in plain.htm 04:00 is followed by 04:30, so the first programme ends
// at 04:30. The last one of a channel has nothing after it on the page and stays open. A page with
// 9 of 10 cells read is still accepted, which is the near side of the limit that the unreadable
// cases test from below.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReadableGridTest,
    testing::Values(
        GridCase{"Plain",
                 "plain.htm",
                 {"ＮＨＫ総合 | 05 04:00-05 04:30 | おはよう日本 |  | "
                  "/ntv/detail/vhf/tokyo/20270105/0400-1.html | 出演：山田太郎, 佐藤花子 ほか",
                  "ＮＨＫ総合 | 05 04:30-05 05:00 | 気象情報 |  | "
                  "/ntv/detail/vhf/tokyo/20270105/0430-1.html | ",
                  "ＮＨＫ総合 | 05 05:00-… | ニュース |  | "
                  "/ntv/detail/vhf/tokyo/20270105/0500-1.html | ",
                  "日本テレビ | 05 04:15-05 05:45 | ズームイン！！朝 |  | "
                  "/ntv/detail/vhf/tokyo/20270105/0415-2.html | ",
                  "日本テレビ | 05 05:45-… | 天気予報 |  | "
                  "/ntv/detail/vhf/tokyo/20270105/0545-2.html | "},
                 4,
                 4},
        // The band's icon is no mark; picture names in capitals are the same pictures.
        GridCase{
            "TwoMarks",
            "two_marks.htm",
            {"ＮＨＫ総合 | 05 20:00-05 21:00 | 大河ドラマ 第1回 | 新,字 | /ntv/detail/1.html | "
             "出演：鈴木一郎 ほか",
             "ＮＨＫ総合 | 05 21:00-… | ニュース９ |  | /ntv/detail/3.html | ",
             "日本テレビ | 05 20:00-05 21:00 | 映画劇場 | 再 | /ntv/detail/2.html | ",
             "日本テレビ | 05 21:00-… | ニュースゼロ |  | /ntv/detail/4.html | "},
            4,
            4},
        GridCase{"NoLink",
                 "no_link.htm",
                 {"ＮＨＫ総合 | 05 04:00-05 04:30 | 放送休止 |  |  | ",
                  "ＮＨＫ総合 | 05 04:30-… | ニュース | 再 |  | 字幕放送"},
                 1,
                 1},
        GridCase{"Entities",
                 "entity.htm",
                 {"ＢＳ１&２ | 05 19:00-… | トム&ジェリー <吹替版> ♡ \"特別編\" |  | "
                  "/ntv/detail/x.html?a=1&b=2 | 声：山田 太郎"},
                 1,
                 1},
        GridCase{
            "ShiftJisWithBackslashAsSecondByte",
            "second_byte_5c.htm",
            {"ソフト表チャンネル | 05 10:00-… | ソーラー表彰式 予告 |  | /ntv/detail/5c.html | "
             "出演：十文字能子 ほか"},
            1,
            1},
        // A "<" that starts no tag is text, a script shows nothing, colspan=0 is one column.
        GridCase{"StrayMarkup",
                 "stray_markup.htm",
                 {"Ａ局 | 05 04:00-05 05:00 | 1 < 2 の答え |  | /a4.html | ",
                  "Ａ局 | 05 05:00-… | Ａ５ |  | /a5.html | ",
                  "Ｂ局 | 05 04:30-05 05:00 | Ｂ４ |  | /b4.html | ",
                  "Ｂ局 | 05 05:00-… | Ｂ５ |  | /b5.html | "},
                 4,
                 4},
        // Ｂ局 spans 4-5時 and 6-8時; Ｃ局's cells stay in their column beside them.
        GridCase{"RowspanOverTwoAndThreeHours",
                 "rowspan.htm",
                 {"Ａ局 | 05 04:00-05 05:00 | Ａ４ |  | /a4.html | ",
                  "Ａ局 | 05 05:00-05 06:00 | Ａ５ |  | /a5.html | ",
                  "Ａ局 | 05 06:00-05 07:00 | Ａ６ |  | /a6.html | ",
                  "Ａ局 | 05 07:00-05 08:00 | Ａ７ |  | /a7.html | ",
                  "Ａ局 | 05 08:00-05 09:00 | Ａ８ |  | /a8.html | ",
                  "Ａ局 | 05 09:00-… | Ａ９ |  | /a9.html | ",
                  "Ｂ局 | 05 04:00-05 06:30 | 朝の映画 |  | /b4.html | ",
                  "Ｂ局 | 05 06:30-05 07:15 | 三時間特番 |  | /b6.html | ",
                  "Ｂ局 | 05 07:15-05 09:00 | 特番の続き |  | /b7.html | ",
                  "Ｂ局 | 05 09:00-… | Ｂ９ |  | /b9.html | ",
                  "Ｃ局 | 05 04:10-05 05:10 | Ｃ４ |  | /c4.html | ",
                  "Ｃ局 | 05 05:10-05 06:10 | Ｃ５ |  | /c5.html | ",
                  "Ｃ局 | 05 06:10-05 07:10 | Ｃ６ |  | /c6.html | ",
                  "Ｃ局 | 05 07:10-05 08:10 | Ｃ７ |  | /c7.html | ",
                  "Ｃ局 | 05 08:10-05 09:10 | Ｃ８ |  | /c8.html | ",
                  "Ｃ局 | 05 09:10-… | Ｃ９ |  | /c9.html | "},
                 15,
                 15},
        GridCase{"EmptyCellsContinueTheProgrammeBefore",
                 "empty_cell.htm",
                 {"Ａ局 | 05 04:00-05 07:20 | 長編ドキュメンタリー |  | /a4.html | ",
                  "Ａ局 | 05 07:20-… | Ａ７ |  | /a7.html | ",
                  "Ｂ局 | 05 04:00-05 05:00 | Ｂ４ |  | /b4.html | ",
                  "Ｂ局 | 05 05:00-05 06:00 | Ｂ５ |  | /b5.html | ",
                  "Ｂ局 | 05 06:00-05 07:00 | Ｂ６ |  | /b6.html | ",
                  "Ｂ局 | 05 07:00-… | Ｂ７ |  | /b7.html | "},
                 6,
                 6},
        GridCase{"ColspanGivesTheProgrammeToEveryChannelItCovers",
                 "colspan.htm",
                 {"Ａ局 | 05 04:00-05 05:00 | Ａ４ |  | /a4.html | ",
                  "Ａ局 | 05 05:00-05 06:00 | Ａ５ |  | /a5.html | ",
                  "Ａ局 | 05 06:00-… | Ａ６ |  | /a6.html | ",
                  "Ｂ局 | 05 04:00-05 05:00 | Ｂ４ |  | /b4.html | ",
                  "Ｂ局 | 05 05:00-05 06:00 | 二局共同特番 |  | /bc5.html | ",
                  "Ｂ局 | 05 06:00-… | Ｂ６ |  | /b6.html | ",
                  "Ｃ局 | 05 04:00-05 05:00 | Ｃ４ |  | /c4.html | ",
                  "Ｃ局 | 05 05:00-05 06:00 | 二局共同特番 |  | /bc5.html | ",
                  "Ｃ局 | 05 06:00-… | Ｃ６ |  | /c6.html | "},
                 8,
                 8},
        // 0時 of the listing of the 5th is the 6th, 00:00.
        GridCase{"HoursZeroToThreeAreOnTheNextCalendarDay",
                 "hours_0_3.htm",
                 {"Ａ局 | 05 22:00-05 23:00 | Ａ22 |  | /a22.html | ",
                  "Ａ局 | 05 23:00-06 00:30 | Ａ23 |  | /a23.html | ",
                  "Ａ局 | 06 00:30-06 03:40 | 深夜の映画 |  | /a0.html | ",
                  "Ａ局 | 06 03:40-… | 夜明けの音楽 |  | /a3.html | ",
                  "Ｂ局 | 05 22:00-05 23:00 | Ｂ22 |  | /b22.html | ",
                  "Ｂ局 | 05 23:00-06 00:00 | Ｂ23 |  | /b23.html | ",
                  "Ｂ局 | 06 00:00-06 01:00 | Ｂ０ |  | /b0.html | ",
                  "Ｂ局 | 06 01:00-06 02:00 | Ｂ1 |  | /b1.html | ",
                  "Ｂ局 | 06 02:00-… | Ｂ2 |  | /b2.html | "},
                 9,
                 9},
        // The cell of 6時 has no minute: it is reported, and Ａ５ goes on to Ａ７.
        GridCase{"ACellWithoutAMinuteIsReportedAndYieldsNothing",
                 "no_minute.htm",
                 {"Ａ局 | 05 04:00-05 05:00 | Ａ4 |  | /a4.html | ",
                  "Ａ局 | 05 05:00-05 07:00 | Ａ5 |  | /a5.html | ",
                  "Ａ局 | 05 07:00-05 08:00 | Ａ7 |  | /a7.html | ",
                  "Ａ局 | 05 08:00-… | Ａ8 |  | /a8.html | ",
                  "Ｂ局 | 05 04:30-05 05:30 | Ｂ4 |  | /b4.html | ",
                  "Ｂ局 | 05 05:30-05 06:30 | Ｂ5 |  | /b5.html | ",
                  "Ｂ局 | 05 06:30-05 07:30 | Ｂ6 |  | /b6.html | ",
                  "Ｂ局 | 05 07:30-05 08:30 | Ｂ7 |  | /b7.html | ",
                  "Ｂ局 | 05 08:30-… | Ｂ8 |  | /b8.html | "},
                 10,
                 9},
        // A link left open ends with its line; an anchor without an address is no link.
        GridCase{"BrokenLinks",
                 "broken_link.htm",
                 {"Ａ局 | 05 04:00-05 04:30 | 閉じないリンク |  | /ntv/detail/broken.html | "
                  "出演：田中健",
                  "Ａ局 | 05 04:30-05 04:45 | 名前だけのアンカー |  |  | ",
                  "Ａ局 | 05 04:45-… | 空のアドレス |  |  | "},
                 1,
                 1}),
    RowName());

// The table above shows that the cell yields no programme; this shows that it is not lost silently
// but named with its hour, channel and text.
TEST(ReadProgrammesTest, ReportsTheCellItCouldNotRead) {
    const guide::ReadResult read = guide::ReadProgrammes(Fixture("no_minute.htm"), kListing);
    // Stops the test here if the list is empty, because the lines below index its first entry.
    ASSERT_EQ(read.report.unread.size(), 1);
    // The hour comes from the cell's row, as the cell gives no minute from which a start could be
    // made.
    EXPECT_EQ(read.report.unread[0].hour, 6);
    EXPECT_EQ(read.report.unread[0].channel, Text("Ａ局"));
    EXPECT_EQ(read.report.unread[0].text, Text("ニュース"));
}

// The listing name is a field of its own so that a good page can be read under a bad name.
struct UnreadableCase {
    const char* name;
    const char* fixture;
    const char* listing;
    // The exact reason is checked, so a page refused on other grounds than the intended one fails
    // the test.
    guide::Unreadable why;
};

class UnreadableGridTest : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableGridTest, YieldsNoProgrammeAtAll) {
    const UnreadableCase& row = GetParam();
    const guide::ReadResult read =
        guide::ReadProgrammes(Fixture(row.fixture), QString::fromLatin1(row.listing));
    EXPECT_EQ(read.report.unreadable, row.why);
    EXPECT_FALSE(read.report.Readable());
    // A refused page must not hand over the part that could be read. On failure the message lists
    // the programmes that slipped through.
    EXPECT_TRUE(read.programmes.isEmpty()) << Summaries(read.programmes).join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, UnreadableGridTest,
    testing::Values(UnreadableCase{"NoHeaderRow", "no_header.htm", "10820270105.htm",
                                   guide::Unreadable::NoChannels},
                    UnreadableCase{"NoHourRows", "no_hours.htm", "10820270105.htm",
                                   guide::Unreadable::NoHourRows},
                    // Five of ten cells read: half a grid is no grid.
                    UnreadableCase{"UnderNinetyPercentOfCellsRead", "under_90_percent.htm",
                                   "10820270105.htm", guide::Unreadable::TooFewCellsRead},
                    UnreadableCase{"NoListingName", "plain.htm", "plain.htm",
                                   guide::Unreadable::NotAListingName}),
    RowName());

// Both cases read the same two pages and differ only in whether the next day is handed to
// SettleStops.
struct SettleCase {
    const char* name;
    bool nextDayStored;
    // One entry for each channel, in the order of the listing, written as channel, space and ISO
    // time with offset.
    std::vector<const char*> lastStops; // of Ａ局's and Ｂ局's last programmes
};

class SettleStopsTest : public testing::TestWithParam<SettleCase> {};

// The last programmes of the 5th (03:40 and 02:00 of the 6th) stop at the first programme of
// their channel on the 6th's listing: Ａ局 goes on past 04:00 to 05:10, Ｂ局 ends at 04:00.
// Without the 6th's listing the day's end, 04:00, is their stop.
TEST_P(SettleStopsTest, StopsWaitingForTheNextDayAreSettled) {
    // The day comes from hours_0_3.htm with two open stops, one at the end of each channel.
    // SettleStops changes that list in place.
    const SettleCase& row = GetParam();
    QList<guide::Programme> day =
        guide::ReadProgrammes(Fixture("hours_0_3.htm"), kListing).programmes;
    const guide::ReadResult next = guide::ReadProgrammes(Fixture("next_day.htm"), kNextListing);
    // Checked even when the next day is not used, so a broken page cannot pass for a day that was
    // not stored.
    ASSERT_TRUE(next.report.Readable());
    // A null pointer stands for a next day that is not stored, which is different from passing an
    // empty list.
    guide::SettleStops(day, row.nextDayStored ? &next.programmes : nullptr);
    QStringList lastStops;
    for (qsizetype i = 0; i < day.size(); ++i) {
        // No programme may keep an open stop, whether or not the next day was there. The check is
        // fatal because the lines below use the stop.
        ASSERT_TRUE(day[i].stop.isValid()) << Summary(day[i]).toStdString();
        // A stop must lie after its start. For Ａ局's last programme, which starts at 03:40 on the
        // 6th, a day's end placed on the 5th would fail here.
        EXPECT_LT(day[i].start, day[i].stop);
        // An entry is the last of its channel when the list ends or the next entry has another
        // channel. This works because the reader keeps a channel's programmes together: of nine
        // entries it picks the fourth, for Ａ局, and the ninth, for Ｂ局.
        if (i + 1 == day.size() || day[i + 1].channel != day[i].channel) {
            lastStops.append(day[i].channel + QLatin1Char(' ') + day[i].stop.toString(Qt::ISODate));
        }
    }
    EXPECT_EQ(lastStops, Lines(row.lastStops));
}

// Ａ局 tells the two cases apart, with 05:10 against 04:00. Ｂ局 gives 04:00 in both, once from the
// next day's first programme and once from the day's end.
INSTANTIATE_TEST_SUITE_P(Days, SettleStopsTest,
                         testing::Values(SettleCase{"CrossingFourIntoTheNextFile",
                                                    true,
                                                    {"Ａ局 2027-01-06T05:10:00+09:00",
                                                     "Ｂ局 2027-01-06T04:00:00+09:00"}},
                                         SettleCase{"TheLastStoredDay",
                                                    false,
                                                    {"Ａ局 2027-01-06T04:00:00+09:00",
                                                     "Ｂ局 2027-01-06T04:00:00+09:00"}}),
                         RowName());

} // namespace
