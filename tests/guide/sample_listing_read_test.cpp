#include "guide/programme_reader.h"
#include "harvest/page_editor.h"
#include "sample_service.h"
#include "support/test_helpers.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// The sample service's day pages, edited as the harvest edits them, read whole: every cell, every
// programme (each opens with "</b> <a href" on those pages), every channel of the band.
TEST(SampleListingReadTest, EveryCellOfEveryBandIsRead) {
    const QDate today(2027, 1, 5);
    const struct {
        const char* code;
        BandNumber band;
        int channels;
    } bands[] = {{"vhf", 0, 6}, {"uhf_bs", 1, 5}, {"bs_digital", 2, 6}, {"radio", 3, 4}};
    for (const auto& band : bands) {
        for (const auto& [regionCode, region] : {std::pair{"tokyo", 8}, std::pair{"nawa", 47}}) {
            for (int day = 0; day < 3; ++day) {
                const QDate date = today.addDays(day);
                const QByteArray page =
                    sample::ListingPage(QString::fromLatin1(band.code),
                                        QString::fromLatin1(regionCode), date, today, 7);
                TextList list3{true, {}};
                const QByteArray listing = EditListingPage(page, list3, {});
                const QString name = ListingFileName(band.band, RegionNumber(region), date);
                const guide::ReadResult read = guide::ReadProgrammes(listing, name);
                SCOPED_TRACE(name.toStdString());
                ASSERT_TRUE(read.report.Readable()) << int(read.report.unreadable);
                EXPECT_EQ(read.report.cellsRead, read.report.cells);
                EXPECT_EQ(read.programmes.size(), listing.count("</b> <a href"));
                QSet<QString> channels;
                for (const guide::Programme& programme : read.programmes) {
                    channels.insert(programme.channel);
                    EXPECT_FALSE(programme.title.isEmpty());
                    EXPECT_TRUE(programme.detail.startsWith(QStringLiteral("/ntv/detail/")));
                    EXPECT_TRUE(programme.text.startsWith(Text("出演：")));
                }
                EXPECT_EQ(channels.size(), band.channels);
            }
        }
    }
}

} // namespace
