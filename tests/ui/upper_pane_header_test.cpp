// The upper pane shows the top of the listing in view, and its strip must hold the listing's
// header row, the channel names, whole: under every locale, at every resolution and whatever
// other fonts are installed. ctest runs this under LC_ALL=C.UTF-8 and ja_JP.UTF-8, each at 96 and
// 144 DPI, and under font sets of its own (DRAVOLIN_TEST_DPI and DRAVOLIN_TEST_FONT_SET name them).
#include "harvest/page_editor.h"
#include "sample_service.h"
#include "ui/test_screen.h"
#include "ui/window_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

namespace {

constexpr RegionNumber kTokyo = 8;
const QDate kToday(2003, 11, 13);

struct BandCase {
    const char* name;
    BandNumber band;
    const char* code; // the band's part of the service's addresses
};

// The bands differ in their count of channels, so in how wide their header row is.
const BandCase kBands[] = {
    {"VHF", 0, "vhf"},
    {"UHF_BS", 1, "uhf_bs"},
    {"BSDigital", 2, "bs_digital"},
    {"Radio", 3, "radio"},
};

class UpperPaneHeader : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        StorePast("place", kTokyo);
        StorePast("windowstate", 0);
        // A listing of every band as the harvest writes it from the service's page.
        for (const BandCase& row : kBands) {
            TextList list3{true, {}};
            const QByteArray listing =
                EditListingPage(sample::ListingPage(QString::fromLatin1(row.code),
                                                    QStringLiteral("tokyo"), kToday, kToday, 7),
                                list3, nullptr);
            ASSERT_FALSE(listing.isEmpty()) << row.name;
            QFile file(HtmlPath(ListingFileName(row.band, kTokyo, kToday)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(listing), listing.size());
        }
    }

    // Where the header row lies in the pane's page, and how much of the page the pane shows.
    QJsonObject HeaderPlace() {
        const QVariant value = Evaluate(UpperPane(), QStringLiteral(R"((() => {
            const cell = document.querySelector('th');
            if (!cell) return '{}';
            const row = cell.parentElement.getBoundingClientRect();
            let cellBottom = 0;
            for (const th of cell.parentElement.querySelectorAll('th'))
                cellBottom = Math.max(cellBottom, th.getBoundingClientRect().bottom);
            return JSON.stringify({top: row.top, bottom: Math.max(row.bottom, cellBottom),
                                   cells: cell.parentElement.querySelectorAll('th').length,
                                   visible: window.visualViewport.height,
                                   scrolled: window.scrollY});
        })())"));
        return QJsonDocument::fromJson(value.toString().toUtf8()).object();
    }
};

TEST_F(UpperPaneHeader, TheChannelNamesLieWhollyInsideTheUpperPane) {
    ASSERT_NO_FATAL_FAILURE(ExpectTestScreen());
    m_clock.Set(At(2003, 11, 13, 21));
    OpenAndShow();
    for (const BandCase& row : kBands) {
        SCOPED_TRACE(row.name);
        Button("Command15", row.band)->click();
        SettlePanes();
        ASSERT_TRUE(UpperPane()->isVisible());
        ASSERT_TRUE(UpperPane()->LocationURL().endsWith(QStringLiteral("/html/") +
                                                        ListingFileName(row.band, kTokyo, kToday)))
            << UpperPane()->LocationURL().toStdString();
        const QJsonObject place = HeaderPlace();
        ASSERT_GT(place.value(QStringLiteral("cells")).toInt(), 1) << "a header row of channels";
        const double visible = place.value(QStringLiteral("visible")).toDouble();
        EXPECT_EQ(place.value(QStringLiteral("scrolled")).toDouble(), 0.0) << "the page's top";
        EXPECT_GE(place.value(QStringLiteral("top")).toDouble(), 0.0);
        EXPECT_LE(place.value(QStringLiteral("bottom")).toDouble(), visible)
            << "header row ends at " << place.value(QStringLiteral("bottom")).toDouble()
            << " px of a pane showing " << visible << " px";
    }
}

} // namespace
