#include "guide/programme_reader.h"
#include "harvest/page_editor.h"
#include "sample_service.h"
#include "support/test_helpers.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

const QDate kToday(2027, 1, 5);

QByteArray SampleListing(const char* band, const char* region, QDate date) {
    const QByteArray page = sample::ListingPage(QString::fromLatin1(band),
                                                QString::fromLatin1(region), date, kToday, 7);
    TextList list3{true, {}};
    return EditListingPage(page, list3, {});
}

// The sample service's day pages, edited as the harvest edits them, read whole: every cell, every
// programme (each opens with its minute in bold on those pages), every channel of the band; and
// what real grids have is there: programmes longer than an hour in both forms, programmes without
// a detail page, titles with entities.
TEST(SampleListingReadTest, EveryCellOfEveryBandIsRead) {
    const struct {
        const char* code;
        BandNumber band;
        int channels;
    } bands[] = {{"vhf", 0, 6}, {"uhf_bs", 1, 5}, {"bs_digital", 2, 6}, {"radio", 3, 4}};
    const QRegularExpression minute(QStringLiteral("<b>\\d\\d</b> "));
    qsizetype longOnes = 0;
    qsizetype withoutDetail = 0;
    qsizetype withEntity = 0;
    QSet<bool> rowspanPages;
    for (const auto& band : bands) {
        for (const auto& [regionCode, region] : {std::pair{"tokyo", 8}, std::pair{"nawa", 47}}) {
            for (int day = 0; day < 3; ++day) {
                const QDate date = kToday.addDays(day);
                const QByteArray listing = SampleListing(band.code, regionCode, date);
                const QString name = ListingFileName(band.band, RegionNumber(region), date);
                const guide::ReadResult read = guide::ReadProgrammes(listing, name);
                SCOPED_TRACE(name.toStdString());
                ASSERT_TRUE(read.report.Readable()) << int(read.report.unreadable);
                EXPECT_EQ(read.report.cellsRead, read.report.cells);
                EXPECT_EQ(read.programmes.size(), QString::fromLatin1(listing).count(minute));
                rowspanPages.insert(listing.contains("rowspan="));
                QSet<QString> channels;
                for (const guide::Programme& programme : read.programmes) {
                    channels.insert(programme.channel);
                    EXPECT_FALSE(programme.title.isEmpty());
                    EXPECT_TRUE(programme.detail.isEmpty() ||
                                programme.detail.startsWith(QStringLiteral("/ntv/detail/")));
                    EXPECT_TRUE(programme.text.startsWith(Text("出演：")));
                    withoutDetail += programme.detail.isEmpty() ? 1 : 0;
                    withEntity += programme.title.contains(Text(" & トーク")) ? 1 : 0;
                    longOnes +=
                        programme.stop.isValid() && programme.start.secsTo(programme.stop) > 3600
                            ? 1
                            : 0;
                }
                EXPECT_EQ(channels.size(), band.channels);
            }
        }
    }
    EXPECT_EQ(rowspanPages, (QSet<bool>{true, false}));
    EXPECT_GT(longOnes, 20);
    EXPECT_GT(withoutDetail, 20);
    EXPECT_GT(withEntity, 20);
}

// The second channel's last programme of the night goes on past 04:00: the next day's page has
// an empty cell at 4時, and its stop is that channel's first programme on the next day's page.
TEST(SampleListingReadTest, AProgrammeCrossesFourIntoTheNextDaysPage) {
    QList<guide::Programme> day = guide::ReadProgrammes(SampleListing("vhf", "tokyo", kToday),
                                                        QStringLiteral("10820270105.htm"))
                                      .programmes;
    const guide::ReadResult next = guide::ReadProgrammes(
        SampleListing("vhf", "tokyo", kToday.addDays(1)), QStringLiteral("10820270106.htm"));
    ASSERT_TRUE(next.report.Readable());
    guide::SettleStops(day, &next.programmes);
    const QString channel = Text("2チャンネル");
    const guide::Programme* last = nullptr;
    for (const guide::Programme& programme : day) {
        if (programme.channel == channel) {
            last = &programme;
        }
    }
    ASSERT_NE(last, nullptr);
    const QDateTime fourOClock = guide::BroadcastDayEnd(kToday);
    EXPECT_LT(last->start, fourOClock);
    EXPECT_GT(last->stop, fourOClock);
    for (const guide::Programme& programme : next.programmes) {
        if (programme.channel == channel) {
            EXPECT_EQ(programme.start, last->stop);
            break;
        }
    }
}

} // namespace
