// The listing opens at its hour from wherever the lower pane was: a weather page, a favourite,
// the folder view or a listing's missing page, whichever of 現在, an hour or a day is clicked next.
#include "sample_service.h"
#include "ui/window_fixture.h"

#include <cmath>
#include <functional>

namespace {

constexpr RegionNumber kTokyo = 8;
const QDate kToday(2003, 11, 13);

class KelbrinViewPlace : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(m_service.Start());
        Store("Url", "weather", m_service.BaseUrl().chopped(1));
        Store("Past", "scurl-0", m_service.BaseUrl() + QStringLiteral("cww/docs/yoho/s13.html"));
        PutListing(0, kTokyo, kToday);
        m_clock.Set(At(2003, 11, 13, 21));
        StorePast("place", kTokyo);
        StorePast("windowstate", 0);
        OpenAndShow();
        SettlePanes();
    }

    // The lower pane shows the hour: its anchor at the pane's top.
    std::optional<double> AnchorTop() {
        const QVariant top =
            Evaluate(LowerPane(), QStringLiteral("(function () { var a = "
                                                 "document.getElementsByName('L21')[0];"
                                                 " return a ? a.getBoundingClientRect().top "
                                                 ": null; })()"));
        bool ok = false;
        const double value = top.toDouble(&ok);
        return top.isValid() && !top.isNull() && ok ? std::optional<double>(value) : std::nullopt;
    }

    sample::ListingService m_service;
};

struct PlaceCase {
    const char* name;
    std::function<void(KelbrinViewPlace&)> before;
    const char* button; // what is clicked next
    int index;          // its index in its row, -1 for a single button
};

class KelbrinViewPlaceTest : public KelbrinViewPlace,
                             public ::testing::WithParamInterface<PlaceCase> {
public:
    using WindowFixture::Button;
    using WindowFixture::PutListing;
    using WindowFixture::SettlePanes;
};

void Click(KelbrinViewPlace& test, const char* name, int index) {
    auto& place = static_cast<KelbrinViewPlaceTest&>(test);
    QPushButton* button = index < 0 ? place.Button(name) : place.Button(name, index);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << name << index;
    button->click();
    place.SettlePanes();
}

TEST_P(KelbrinViewPlaceTest, ListingOpensAtItsHour) {
    GetParam().before(*this);
    Click(*this, GetParam().button, GetParam().index);
    EXPECT_TRUE(AddressBox().endsWith(ListingAddressEnd(ListingFileName(0, kTokyo, kToday), 21)))
        << AddressBox().toStdString();
    std::optional<double> top;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            top = AnchorTop();
            return top && std::abs(*top) < 1.5;
        },
        5000));
    ASSERT_TRUE(top.has_value());
    EXPECT_LT(std::abs(*top), 1.5) << "the pane stands " << *top << " px from 21時";
}

const auto kWeather = [](KelbrinViewPlace& test) { Click(test, "Command20", 2); };
const auto kWeekly = [](KelbrinViewPlace& test) { Click(test, "Command20", 3); };
const auto kFolder = [](KelbrinViewPlace& test) { Click(test, "Command13", 2); };
const auto kFavourite = [](KelbrinViewPlace& test) { Click(test, "Command24", 0); };
// U_B has no listing yet: its missing page; then the harvest writes it and VHF is chosen again.
const auto kMissing = [](KelbrinViewPlace& test) {
    Click(test, "Command15", 1);
    Click(test, "Command15", 0);
};

// Hour "21" is Command6(17); today is day button 1.
INSTANTIATE_TEST_SUITE_P(
    From, KelbrinViewPlaceTest,
    ::testing::Values(PlaceCase{"WeatherThenHour", kWeather, "Command6", 17},
                      PlaceCase{"WeatherThenNow", kWeather, "Command14", -1},
                      PlaceCase{"WeatherThenDay", kWeather, "Command5", 1},
                      PlaceCase{"WeeklyThenHour", kWeekly, "Command6", 17},
                      PlaceCase{"FavouriteThenHour", kFavourite, "Command6", 17},
                      PlaceCase{"FavouriteThenDay", kFavourite, "Command5", 1},
                      PlaceCase{"FolderThenHour", kFolder, "Command6", 17},
                      PlaceCase{"FolderThenNow", kFolder, "Command14", -1},
                      PlaceCase{"MissingBandThenHour", kMissing, "Command6", 17}),
    RowName());

} // namespace
