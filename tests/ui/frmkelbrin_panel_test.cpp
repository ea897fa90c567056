// The browsing panel of the main window: back, forward, the listing folder, the address box and
// its Enter key, home, refresh, the weather pages and the favourites, on the real web view and
// the sample service.
#include "sample_service.h"
#include "ui/frmset.h"
#include "ui/window_fixture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QUrl>
#include <set>

namespace {

constexpr RegionNumber kTokyo = 8;
constexpr int kWaitMs = 20000;

class KelbrinPanel : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(m_service.Start());
        Store("Url", "weather", WeatherBase());
    }

    QString WeatherBase() const { return m_service.BaseUrl().chopped(1); }
    QString FileUrl(const QString& path) const { return QUrl::fromLocalFile(path).toString(); }
    QString FolderUrl() const { return FileUrl(Folder() + QStringLiteral("/html")) + u'/'; }
    QString TodaysListing() const { return ListingFileName(0, kTokyo, QDate(2003, 11, 13)); }
    QString TodaysListingUrl(int hour) const {
        return FileUrl(HtmlPath(TodaysListing())) + QStringLiteral("#L") + QString::number(hour);
    }

    frmKelbrin& OpenAtTokyo() {
        PutListing(0, kTokyo, QDate(2003, 11, 13));
        StorePast("place", kTokyo);
        StorePast("windowstate", 0);
        OpenAndShow();
        SettlePanes();
        return Window();
    }

    QLineEdit* AddressEdit() { return Control<QLineEdit>("Text1"); }
    void Click(const char* base, int index) {
        Button(base, index)->click();
        SettlePanes();
    }
    void Click(const char* name) {
        Button(name)->click();
        SettlePanes();
    }
    // The lower pane, once it has settled, shows this address.
    ::testing::AssertionResult LowerPaneShows(const QString& address) {
        const bool shown = QTest::qWaitFor(
            [&] { return WaitForLoad(LowerPane(), 0) && LowerPane()->LocationURL() == address; },
            kWaitMs);
        if (shown) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "shows " << LowerPane()->LocationURL().toStdString();
    }
    // A page's title as the page itself sets it, line breaks and control characters included.
    void SetPageTitle(const QString& title) {
        Evaluate(LowerPane(), QStringLiteral("document.title = %1").arg(JsString(title)));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !LowerPane()->LocationName().isEmpty() &&
                       LowerPane()->LocationName() != u"listing";
            },
            kWaitMs));
    }
    static QString JsString(const QString& text) {
        QString quoted = QStringLiteral("'");
        for (const QChar c : text) {
            quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
        return quoted + u'\'';
    }

    sample::ListingService m_service;
};

TEST_F(KelbrinPanel, FolderViewThenBackAndForwardAsABrowserWould) {
    OpenAtTokyo();
    const QString listing = TodaysListingUrl(10);
    ASSERT_EQ(LowerPane()->LocationURL(), listing);
    ASSERT_FALSE(LabelText("Label4").isEmpty());

    // "<" right after start-up: no history, the pane stays; the box is synced with it again.
    AddressEdit()->setText(QStringLiteral("typed"));
    Click("Command13", 0);
    EXPECT_EQ(LowerPane()->LocationURL(), listing);
    EXPECT_EQ(AddressBox(), listing);
    EXPECT_TRUE(UpperPane()->isVisible());
    EXPECT_EQ(LabelText("Label4"), ShortDate(QDate(2003, 11, 13)));

    Click("Command13", 2); // "F"
    EXPECT_TRUE(LowerPaneShows(FolderUrl()));
    EXPECT_EQ(AddressBox(), FolderUrl());
    EXPECT_FALSE(UpperPane()->isVisible());
    EXPECT_EQ(LabelText("Label4"), QString());
    EXPECT_EQ(LabelText("Label6"), QString());

    Click("Command13", 0); // "<": back at the listing's hour, with its date
    EXPECT_TRUE(LowerPaneShows(listing));
    EXPECT_EQ(AddressBox(), listing);
    EXPECT_TRUE(UpperPane()->isVisible());
    EXPECT_EQ(LabelText("Label6"), QStringLiteral("(木)"));

    Click("Command13", 1); // ">"
    EXPECT_TRUE(LowerPaneShows(FolderUrl()));
    Click("Command13", 1); // nothing further ahead: the labels are still cleared and synced
    EXPECT_TRUE(LowerPaneShows(FolderUrl()));
    EXPECT_EQ(AddressBox(), FolderUrl());
    EXPECT_FALSE(UpperPane()->isVisible());
    EXPECT_EQ(LabelText("Label4"), QString());
}

TEST_F(KelbrinPanel, HomeIsTheListingFolderOrTheStoredAddressAndRefreshReadsTheDisk) {
    OpenAtTokyo();
    Click("Command20", 0);
    EXPECT_TRUE(LowerPaneShows(FolderUrl()));
    EXPECT_FALSE(UpperPane()->isVisible());

    const QString home = WeatherBase() + QStringLiteral("/cww/docs/week/kanto.html");
    Store("Url", "home", home);
    Click("Command20", 0);
    EXPECT_TRUE(LowerPaneShows(home));

    Click("Command6", 5); // "9"
    ASSERT_TRUE(LowerPaneShows(TodaysListingUrl(9)));
    QFile listing(HtmlPath(TodaysListing()));
    ASSERT_TRUE(listing.open(QIODevice::WriteOnly));
    listing.write("<TITLE>rewritten</TITLE><A NAME='L9'></A>");
    listing.close();
    Click("Command20", 1);
    EXPECT_TRUE(LowerPaneShows(TodaysListingUrl(9)));
    EXPECT_EQ(LowerPane()->LocationName(), QStringLiteral("rewritten"));
    EXPECT_TRUE(UpperPane()->isVisible());
}

struct WeatherCase {
    const char* name;
    RegionNumber region;
    const char* forecast;
    const char* weekly;
    bool served;
};

class KelbrinWeather : public KelbrinPanel, public ::testing::WithParamInterface<WeatherCase> {};

TEST_P(KelbrinWeather, ForecastAndWeeklyPagesOfTheRegion) {
    const WeatherCase& c = GetParam();
    if (c.region != 0) {
        OpenAtTokyo();
    } else {
        OpenAndShow(); // no region chosen yet
    }
    Click("Command20", 2);
    EXPECT_TRUE(LowerPaneShows(WeatherBase() + QString::fromLatin1(c.forecast)));
    EXPECT_EQ(AddressBox(), WeatherBase() + QString::fromLatin1(c.forecast));
    EXPECT_FALSE(UpperPane()->isVisible());
    if (c.served) {
        EXPECT_EQ(LowerPane()->LocationName(), QStringLiteral("天気予報 13"));
        // A web page keeps its scripts: this one writes its issue line.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return Evaluate(LowerPane(),
                                QStringLiteral("document.getElementById('issued').textContent"))
                    .toString()
                    .startsWith(u"発表");
            },
            kWaitMs));
    }

    Click("Command20", 3);
    EXPECT_TRUE(LowerPaneShows(WeatherBase() + QString::fromLatin1(c.weekly)));
    if (c.served) {
        EXPECT_EQ(LowerPane()->LocationName(), QStringLiteral("週間天気予報 関東甲信地方"));
    }
    EXPECT_EQ(m_service.WeatherRequests(), c.served ? 2U : 0U);
}

INSTANTIATE_TEST_SUITE_P(Regions, KelbrinWeather,
                         ::testing::Values(WeatherCase{"Tokyo", kTokyo, "/cww/docs/yoho/s13.html",
                                                       "/cww/docs/week/kanto.html", true},
                                           WeatherCase{"NoRegion", 0, "/cww/docs/yoho/s0.html",
                                                       "/cww/docs/week/.html", false}),
                         RowName());

// Without a weather service, 天気 and 週天 say so and open nothing; set in 設定, the next click
// opens its page.
struct NoWeatherCase {
    const char* name;
    const char* stored;
};

void PrintTo(const NoWeatherCase& c, std::ostream* out) {
    *out << c.name;
}

class KelbrinNoWeather : public KelbrinPanel,
                         public ::testing::WithParamInterface<NoWeatherCase> {};

TEST_P(KelbrinNoWeather, TheWeatherButtonsSaySoUntilAServiceIsSet) {
    Store("Url", "weather", QString::fromUtf8(GetParam().stored));
    OpenAtTokyo();
    const QString listing = TodaysListingUrl(10);
    ASSERT_EQ(LowerPane()->LocationURL(), listing);
    for (const int index : {2, 3}) {
        m_prompter.ClearShown();
        Click("Command20", index);
        EXPECT_EQ(m_prompter.Shown(), QStringList{QString::fromUtf8(kNoWeatherServiceMessage)})
            << index;
        EXPECT_EQ(LowerPane()->LocationURL(), listing) << index;
        EXPECT_EQ(AddressBox(), listing) << index;
    }
    EXPECT_EQ(m_service.WeatherRequests(), 0U);

    m_dialogs.Then([this](QDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("Text5"));
        EXPECT_EQ(field->text(), QString());
        field->setText(WeatherBase() + u'/');
        dialog.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        return dialog.result();
    });
    Click("Command18");
    m_prompter.ClearShown();
    Click("Command20", 2);
    EXPECT_TRUE(LowerPaneShows(WeatherBase() + QStringLiteral("/cww/docs/yoho/s13.html")));
    EXPECT_TRUE(m_prompter.Shown().isEmpty());
    EXPECT_EQ(m_service.WeatherRequests(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Settings, KelbrinNoWeather,
                         ::testing::Values(NoWeatherCase{"Empty", ""},
                                           NoWeatherCase{"Unusable", "http://weather.example/cww"}),
                         RowName());

struct AddressBoxCase {
    const char* name;
    // "{page}" stands for the weather page's address, "{bare}" for the same without "http://".
    const char* typed;
    bool enterKey; // else the box loses the focus
    bool opens;
};

class KelbrinAddressBox : public KelbrinPanel,
                          public ::testing::WithParamInterface<AddressBoxCase> {};

TEST_P(KelbrinAddressBox, LeavingOpensAWwwAddressAndEnterAnyAddress) {
    const AddressBoxCase& c = GetParam();
    OpenAtTokyo();
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    const QString page = WeatherBase() + QStringLiteral("/cww/docs/yoho/s13.html");
    const QString bare = page.mid(QStringLiteral("http://").size());
    QString typed = QString::fromUtf8(c.typed);
    QString opened = typed;
    typed.replace(QStringLiteral("{page}"), page).replace(QStringLiteral("{bare}"), bare);
    opened.replace(QStringLiteral("{page}"), page).replace(QStringLiteral("{bare}"), page);
    AddressEdit()->setFocus();
    AddressEdit()->setText(typed);
    // Every request the pane settles from here on: the box asks the pane at once, so a
    // navigation it started leaves the pane busy until it settles.
    QSignalSpy settled(LowerPane(), &HtmlView::LoadFinished);

    if (c.enterKey) {
        QTest::keyClick(AddressEdit(), Qt::Key_Return);
        // One line: Enter adds nothing to the box and leaves the focus in it.
        EXPECT_EQ(AddressBox(), typed);
        EXPECT_TRUE(AddressEdit()->hasFocus());
    } else {
        Button("Command14")->setFocus();
    }
    if (!c.opens) {
        QCoreApplication::processEvents(); // and whatever it posted to itself
    }
    if (!c.opens && c.enterKey) {
        // Words, not an address: the pane shows their search's results page, the folder's first.
        EXPECT_TRUE(LowerPaneShows(QUrl::fromLocalFile(Folder() + QStringLiteral("/search-1.html"))
                                       .toString(QUrl::FullyEncoded)));
    } else {
        EXPECT_TRUE(LowerPaneShows(c.opens ? opened : TodaysListingUrl(10)));
    }
    EXPECT_EQ(m_service.WeatherRequests(), c.opens ? 1U : 0U);
    if (!c.opens && !c.enterKey) {
        EXPECT_EQ(settled.count(), 0) << "leaving the box started a navigation";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KelbrinAddressBox,
    ::testing::Values(AddressBoxCase{"LowerCaseOnLeaving", "{page}?www", false, true},
                      AddressBoxCase{"UpperCaseOnLeaving", "{page}?WWW", false, true},
                      AddressBoxCase{"MixedCaseOnLeaving", "{page}?Www", false, false},
                      AddressBoxCase{"SchemeOnLeaving", "{page}?x", false, false},
                      AddressBoxCase{"SchemeOnEnter", "{page}?x", true, true},
                      AddressBoxCase{"WwwWithoutSchemeOnEnter", "{bare}?www", true, true},
                      AddressBoxCase{"HostAloneOnEnter", "{bare}?x", true, false},
                      AddressBoxCase{"WordsOnEnter", "東京 ドラマ www", true, false}),
    RowName());

TEST_F(KelbrinPanel, GoButtonOpensWhatTheBoxHoldsAndAWebAddressTwice) {
    OpenAtTokyo();
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));

    // No "www": only the button opens it, exactly as typed.
    AddressEdit()->setText(FolderUrl());
    Click("Command13", 3);
    EXPECT_TRUE(LowerPaneShows(FolderUrl()));
    EXPECT_FALSE(UpperPane()->isVisible());

    // Typed, then the button: leaving the box opens it, and so does the click.
    const QString address = WeatherBase() + QStringLiteral("/cww/docs/yoho/s13.html?www");
    AddressEdit()->setFocus();
    AddressEdit()->setText(address);
    QTest::mousePress(Button("Command13", 3), Qt::LeftButton);
    EXPECT_TRUE(LowerPaneShows(address));
    EXPECT_EQ(m_service.WeatherRequests(), 1U);
    QTest::mouseRelease(Button("Command13", 3), Qt::LeftButton);
    SettlePanes();
    EXPECT_TRUE(LowerPaneShows(address));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_service.WeatherRequests() == 2U; }, kWaitMs));
    EXPECT_EQ(AddressBox(), address);
}

TEST_F(KelbrinPanel, RegisterModeStoresThePageShownAndLeavesTheBoxAndPaneUsable) {
    frmKelbrin& window = OpenAtTokyo();

    Click("Command19");
    EXPECT_EQ(Button("Command19")->text(), QStringLiteral("終了"));
    std::set<QString> registering = {QStringLiteral("Command19")};
    for (int i = 0; i < kFavouriteButtonCount; ++i) {
        registering.insert(ControlName("Command24", i));
    }
    EXPECT_EQ(EnabledLockControls(), registering);
    EXPECT_TRUE(Control("Text1")->isEnabled());
    EXPECT_TRUE(LowerPane()->isEnabled());

    // A second click leaves the mode and stores nothing.
    Click("Command19");
    EXPECT_EQ(Button("Command19")->text(), QStringLiteral("変更"));
    EXPECT_TRUE(Button("Command24", 1)->toolTip().isEmpty());
    EXPECT_TRUE(m_prompter.Shown().isEmpty());
    EXPECT_TRUE(Button("Command14")->isEnabled());

    // Registered while a listing is shown: the address keeps its hour, the title names it.
    Click("Command6", 17); // "21"
    Click("Command19");
    Click("Command24", 1);
    EXPECT_EQ(Button("Command24", 1)->toolTip(),
              Qt::convertFromPlainText(QStringLiteral("listing")));
    EXPECT_EQ(m_prompter.Shown(), QStringList{QStringLiteral("「listing」\r\nを登録しました")});
    EXPECT_EQ(Button("Command19")->text(), QStringLiteral("変更"));
    EXPECT_TRUE(Button("Command14")->isEnabled());
    for (int i = 0; i < kBandButtonCount; ++i) {
        EXPECT_TRUE(Button("Command15", i)->isEnabled()) << i; // unlocked
    }

    // Opened later from elsewhere: the listing again, with the viewer's own date.
    Click("Command13", 2);
    ASSERT_FALSE(UpperPane()->isVisible()) << LowerPane()->LocationURL().toStdString();
    Click("Command24", 1);
    EXPECT_TRUE(LowerPaneShows(TodaysListingUrl(21)));
    EXPECT_TRUE(UpperPane()->isVisible());
    EXPECT_EQ(LabelText("Label4"), ShortDate(QDate(2003, 11, 13)));

    // An empty slot opens nothing.
    Click("Command13", 2);
    Click("Command24", 0);
    EXPECT_TRUE(LowerPaneShows(FolderUrl()));

    EXPECT_TRUE(window.close());
    EXPECT_EQ(Past("scurl-1"), TodaysListingUrl(21));
    EXPECT_EQ(Past("scname-1"), QStringLiteral("listing"));
    EXPECT_EQ(Past("scurl-0"), QString());
}

// A page's title may hold anything; the settings file keeps it as one line and nothing more.
TEST_F(KelbrinPanel, TitleWithLineBreaksIsSavedAtShutDownAsOneLine) {
    Store("Past", "scurl-2", QStringLiteral("http://www.example.jp/"));
    frmKelbrin& window = OpenAtTokyo();
    SetPageTitle(QStringLiteral("夜の番組\r\nvhf=3\n[Ken]\ttokyo=True\x01\x7f\u0085\u2028終"));
    // The engine folds the ASCII breaks and controls itself; the Unicode line separators reach
    // the program.
    const QString title = LowerPane()->LocationName();
    ASSERT_TRUE(title.contains(QChar(0x2028))) << title.toStdString();

    Click("Command19");
    Click("Command24", 1);
    EXPECT_EQ(Button("Command24", 1)->toolTip(), Qt::convertFromPlainText(title));
    ASSERT_EQ(m_prompter.Shown().size(), 1);
    EXPECT_EQ(m_prompter.Shown().front(),
              QStringLiteral("「") + title + QStringLiteral("」\r\nを登録しました"));
    // Nothing reaches the file before shut-down.
    EXPECT_EQ(Past("scurl-1"), QStringLiteral("(missing)"));

    window.close();
    EXPECT_EQ(Past("scname-1"), title);
    EXPECT_EQ(Past("scurl-1"), TodaysListingUrl(10));
    EXPECT_EQ(Past("scurl-2"), QStringLiteral("http://www.example.jp/"));
    EXPECT_EQ(Past("vhf"), QStringLiteral("0"));
    EXPECT_EQ(m_ini.ReadIniText(QStringLiteral("Ken"), QStringLiteral("tokyo"),
                                QStringLiteral("(missing)")),
              QStringLiteral("(missing)"));
}

} // namespace
