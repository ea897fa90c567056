// Search from the address box: the results page of our own in the lower pane, a hit clicked
// opening its listing at its hour as the hour buttons do, and the watch words.
#include "index/results_page.h"
#include "index/store_index.h"
#include "sample_service.h"
#include "ui/index_probe.h"
#include "ui/window_fixture.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QUrl>

namespace {

constexpr RegionNumber kTokyo = 8;
constexpr RegionNumber kOsaka = 25;
const QDate kToday(2003, 11, 13);

// A listing as the page editor writes it, in Shift_JIS, with one text per hour from 4 on.
QByteArray Listing(const QStringList& hourTexts) {
    QString page = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" "
                                  "content=\"text/html; charset=Shift_JIS\"></head><body><table>");
    for (qsizetype i = 0; i < hourTexts.size(); ++i) {
        const int hour = int((i + 4) % 24);
        page += QStringLiteral("<tr><td><font color=''><small><A NAME='L%1'>%1<br>時</small>"
                               "</font></td><td><div style=\"height:900px\">")
                    .arg(hour) +
                hourTexts[i] + QStringLiteral("</div></td></tr>\n");
    }
    page += QStringLiteral("</TABLE></BODY></HTML>");
    return QStringEncoder("windows-31j").encode(page);
}

class KelbrinSearch : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        m_clock.Set(At(2003, 11, 13, 10));
        StorePast("place", kTokyo);
        StorePast("windowstate", 0);
        // Today's VHF of Tokyo, and Osaka's UHF_BS of tomorrow with the word at 21 o'clock.
        QStringList tokyo(24, Text("ニュース"));
        Put(ListingFileName(0, kTokyo, kToday), Listing(tokyo));
        QStringList osaka(24, Text("天気予報"));
        osaka[17] = Text("ﾌﾟﾛ野球ナイター 巨人×阪神");
        osaka[18] = Text("危険な題名&lt;script&gt;document.title='pwned'&lt;/script&gt;&lt;img "
                         "src=x onerror=alert(1)&gt;");
        Put(m_osakaFile, Listing(osaka));
    }

    void Put(const QString& name, const QByteArray& bytes) const {
        QFile file(HtmlPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    frmKelbrin& OpenIndexed() {
        OpenAndSettle();
        EXPECT_TRUE(QTest::qWaitFor([this] { return IndexCaughtUp(Folder()); }, 20000));
        SettlePanes();
        return Window();
    }

    // Types into the address box and presses Enter there, as a person does.
    void TypeAndEnter(const QString& text) {
        auto* box = Control<QLineEdit>("Text1");
        box->setFocus();
        box->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    bool ShowsResultsPage() {
        return IsResultsPageName(QUrl(LowerPane()->LocationURL()).fileName());
    }

    void WaitForResults() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return ShowsResultsPage(); }, 20000));
        ASSERT_TRUE(WaitForLoad(LowerPane(), 20000));
    }

    // A real click in the pane, on the first link whose address holds the text.
    void ClickLink(const QString& hrefPart) {
        const QVariant place = Evaluate(
            LowerPane(),
            QStringLiteral("(() => { const a = [...document.querySelectorAll('a')].find("
                           "x => x.getAttribute('href').includes(%1)); if (!a) return null;"
                           " a.scrollIntoView(); const r = a.getBoundingClientRect();"
                           " return [r.left + 3, r.top + r.height / 2]; })()")
                .arg(QStringLiteral("'") + hrefPart + QStringLiteral("'")));
        const QVariantList xy = place.toList();
        ASSERT_EQ(xy.size(), 2) << hrefPart.toStdString();
        QWidget* target = LowerPane();
        while (target->focusProxy() != nullptr) {
            target = target->focusProxy();
        }
        const QPoint at(int(xy[0].toDouble()), int(xy[1].toDouble()));
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
    }

    // What a person sees of the viewer.
    struct Seen {
        QString lower;
        QString upper;
        bool upperShown = false;
        QString region;
        int band = -1;
        QString date;
        bool operator==(const Seen&) const = default;
    };
    Seen Look() {
        Seen seen{LowerPane()->LocationURL(),
                  UpperPane()->LocationURL(),
                  UpperPane()->isVisible(),
                  LabelText("Label2"),
                  -1,
                  LabelText("Label4")};
        for (int band = 0; band < kBandCount; ++band) {
            if (Button("Command15", band)->isChecked()) {
                seen.band = band;
            }
        }
        return seen;
    }

    // The file of the results page the lower pane shows.
    QByteArray PageBytes() {
        return ShowsResultsPage() ? ReadAll(QUrl(LowerPane()->LocationURL()).toLocalFile())
                                  : QByteArray();
    }

    const QString m_osakaFile = ListingFileName(1, kOsaka, kToday.addDays(1));
};

TEST_F(KelbrinSearch, EnterSearchesAndAClickedHitLandsOnItsHourAsTheHourButtonDoes) {
    OpenIndexed();
    TypeAndEnter(Text("プロ野球"));
    WaitForResults();
    EXPECT_TRUE(PageBytes().contains(Text("東京で 0件").toUtf8())) << "the region in view first";
    ClickLink(QStringLiteral("region=0"));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return PageBytes().contains(Text("すべての地域で 1件").toUtf8()); }, 10000));
    ASSERT_TRUE(WaitForLoad(LowerPane(), 20000));

    ClickLink(QStringLiteral("#L21"));
    const QString listing = ListingAddressEnd(m_osakaFile, 21);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return LowerPane()->LocationURL().endsWith(listing); }, 20000));
    SettlePanes();
    const Seen hit = Look();
    EXPECT_TRUE(hit.lower.endsWith(listing));
    EXPECT_TRUE(hit.upperShown);
    EXPECT_TRUE(hit.upper.endsWith(QStringLiteral("/html/") + m_osakaFile));
    EXPECT_EQ(hit.region, RegionNames(kOsaka));
    EXPECT_EQ(hit.band, 1) << "the band shown is marked";
    EXPECT_EQ(hit.date, ShortDate(kToday.addDays(1)));

    // The hour button of 21 leaves the very same window: its file and hour were taken over.
    Button("Command6", 17)->click();
    SettlePanes();
    EXPECT_EQ(Look(), hit);
    // And so does a trip to another band and back: the file shown follows the band.
    Button("Command15", 0)->click();
    Button("Command15", 1)->click();
    SettlePanes();
    EXPECT_EQ(Look(), hit);

    // Back goes to the results, forward to the listing again.
    Button("Command13", 0)->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return ShowsResultsPage(); }, 20000));
}

TEST_F(KelbrinSearch, AHostileTitleIsShownAsPlainText) {
    OpenIndexed();
    Control<QLineEdit>("Text1")->setText(Text("危険な題名"));
    Button("Command13", 3)->click(); // 移動 with words searches too
    WaitForResults();
    ClickLink(QStringLiteral("region=0"));
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return PageBytes().contains(Text("1件").toUtf8()); }, 10000));
    ASSERT_TRUE(WaitForLoad(LowerPane(), 20000));
    const QByteArray page = PageBytes();
    EXPECT_FALSE(page.contains("<script")) << page.toStdString();
    EXPECT_FALSE(page.contains("<img"));
    EXPECT_EQ(Evaluate(LowerPane(),
                       QStringLiteral("document.querySelectorAll('script, img, [onerror]').length"))
                  .toInt(),
              0);
    EXPECT_TRUE(Evaluate(LowerPane(), QStringLiteral("document.body.textContent"))
                    .toString()
                    .contains(QStringLiteral("<script>document.title='pwned'</script>")));
    EXPECT_NE(LowerPane()->LocationName(), QStringLiteral("pwned"));
}

TEST_F(KelbrinSearch, CtrlFPutsTheCursorInTheAddressBoxWithItsTextSelected) {
    OpenIndexed();
    auto* box = Control<QLineEdit>("Text1");
    LowerPane()->SetFocus();
    QTest::keyClick(&Window(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); }, 5000));
    EXPECT_EQ(box->selectedText(), box->text());
    EXPECT_FALSE(box->text().isEmpty());
    EXPECT_TRUE(box->toolTip().contains(QStringLiteral("F3")));
}

TEST_F(KelbrinSearch, AWatchWordSavedFromThePageCountsTheNextHarvestsNewHits) {
    sample::ServiceOptions options;
    options.today = kToday;
    options.horizonDays = 1;
    sample::ListingService service(options);
    ASSERT_TRUE(service.Start());
    Store("Url", "listing", service.BaseUrl());
    OpenIndexed();
    TypeAndEnter(Text("ドキュメンタリー"));
    WaitForResults();
    ClickLink(QStringLiteral("watch="));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return PageBytes().contains(Text("見張り語から外す").toUtf8()); }, 10000));
    EXPECT_EQ(m_ini.ReadIniText(QStringLiteral("Watch"), QStringLiteral("word-0"), QString()),
              Text("ドキュメンタリー"));

    Button("Command1")->click(); // the harvest runs inside the click
    ASSERT_EQ(Button("Command1")->text(), Text("取込む")) << "the harvest has ended";
    const QRegularExpressionMatch note = QRegularExpression(Text("・見張り語 (\\d+) 件（F3）$"))
                                             .match(Button("Command1")->toolTip());
    ASSERT_TRUE(note.hasMatch()) << Button("Command1")->toolTip().toStdString();
    const qsizetype found = note.captured(1).toLongLong();
    ASSERT_GT(found, 0);
    EXPECT_EQ(found, IndexHitCount(Folder(), Text("ドキュメンタリー")))
        << "every listing was written by this harvest";

    QTest::keyClick(&Window(), Qt::Key_F3);
    WaitForResults();
    EXPECT_TRUE(PageBytes().contains(Text("見張り語の新しい番組: %1件").arg(found).toUtf8()));
    ClickLink(QStringLiteral("unwatch="));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return PageBytes().contains(Text("見張り語の新しい番組: 0件").toUtf8()); },
        10000));
    EXPECT_TRUE(
        m_ini.ReadIniText(QStringLiteral("Watch"), QStringLiteral("word-0"), QString()).isEmpty());
}

// A hit names its band as the listings' headings do, never by the catalogue's code or button.
TEST_F(KelbrinSearch, AHitNamesItsBandAsTheListingsDo) {
    const std::pair<BandNumber, const char*> bands[] = {
        {0, "地上波"}, {1, "UHF・BS"}, {2, "BSデジタル"}, {3, "ラジオ"}};
    for (const auto& [band, name] : bands) {
        QStringList hours(24, Text("天気予報"));
        hours[band] = Text("大相撲中継");
        Put(ListingFileName(band, kTokyo, kToday), Listing(hours));
    }
    OpenIndexed();
    TypeAndEnter(Text("大相撲"));
    WaitForResults();
    ASSERT_TRUE(PageBytes().contains(Text("東京で 4件").toUtf8()));
    const QStringList links =
        Evaluate(LowerPane(), QStringLiteral("[...document.querySelectorAll('p.hit a')]"
                                             ".map(a => a.textContent).join('\\n')"))
            .toString()
            .split(u'\n');
    ASSERT_EQ(links.size(), 4) << links.join(u'|').toStdString();
    for (const auto& [band, name] : bands) {
        SCOPED_TRACE(name);
        const QString hour = QString::number(band + 4) + Text("時 ");
        const QString expected = hour + RegionNames(kTokyo) + QLatin1Char(' ') + Text(name);
        EXPECT_TRUE(std::any_of(links.begin(), links.end(), [&](const QString& link) {
            return link.endsWith(expected);
        })) << links.join(u'|').toStdString();
        EXPECT_FALSE(links.join(u'|').contains(BandLabels(band))) << "not the button's label";
    }
}

// Each search is a page of its own, so < and > go through the searches and the listing before
// them as through any pages.
TEST_F(KelbrinSearch, BackAndForwardGoThroughEachSearchAndTheListingBefore) {
    OpenIndexed();
    const QString listing = LowerPane()->LocationURL();
    ASSERT_TRUE(listing.endsWith(ListingAddressEnd(ListingFileName(0, kTokyo, kToday), 10)));
    TypeAndEnter(Text("ニュース"));
    WaitForResults();
    const QString first = LowerPane()->LocationURL();
    TypeAndEnter(Text("天気予報"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ShowsResultsPage() && LowerPane()->LocationURL() != first; }, 20000));
    ASSERT_TRUE(WaitForLoad(LowerPane(), 20000));
    const QString second = LowerPane()->LocationURL();

    struct Step {
        int button; // Command13: 0 back, 1 forward
        QString address;
        const char* shown; // the query the page names; nullptr for the listing
    };
    const Step steps[] = {{0, first, "「ニュース」"},
                          {0, listing, nullptr},
                          {1, first, "「ニュース」"},
                          {1, second, "「天気予報」"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.address.toStdString());
        Button("Command13", step.button)->click();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return LowerPane()->LocationURL() == step.address; }, 20000));
        SettlePanes();
        const QString text =
            Evaluate(LowerPane(), QStringLiteral("document.body.textContent")).toString();
        if (step.shown != nullptr) {
            EXPECT_TRUE(text.contains(Text(step.shown))) << text.left(200).toStdString();
            EXPECT_FALSE(UpperPane()->isVisible());
        } else {
            EXPECT_FALSE(text.contains(QStringLiteral("「"))) << "the listing, not a results page";
            EXPECT_TRUE(AddressBox().endsWith(listing.mid(listing.lastIndexOf(u'/'))));
            EXPECT_TRUE(UpperPane()->isVisible());
        }
    }
    // Saving a watch word on the first page shows that page again in its place: > still leads
    // to the second.
    Button("Command13", 0)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LowerPane()->LocationURL() == first; }, 20000));
    ASSERT_TRUE(WaitForLoad(LowerPane(), 20000));
    ClickLink(QStringLiteral("watch="));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return PageBytes().contains(Text("見張り語から外す").toUtf8()); }, 10000));
    EXPECT_EQ(LowerPane()->LocationURL(), first);
    ASSERT_TRUE(WaitForLoad(LowerPane(), 20000));
    Button("Command13", 1)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LowerPane()->LocationURL() == second; }, 20000));

    // The pages are files of their own, beside the settings file.
    const QStringList pages =
        QDir(Folder()).entryList({QStringLiteral("search-*.html")}, QDir::Files);
    EXPECT_EQ(pages.size(), 2) << pages.join(u' ').toStdString();
}

// 読込 through the window's own path, of either form (the parameter: 読み書きデータを圧縮する
// ticked): the index then holds what a rebuild of the store holds, a replaced listing's new words
// and not its old ones, and the days this store lacked.
class KelbrinSearchImport : public KelbrinSearch, public testing::WithParamInterface<bool> {
protected:
    QTemporaryDir m_medium;
};

TEST_P(KelbrinSearchImport, AnImportKeepsTheIndexEqualToARebuild) {
    ASSERT_TRUE(m_medium.isValid());
    StorePast("check6", GetParam() ? 1 : 0);
    const QString today = ListingFileName(0, kTokyo, kToday);
    const QString later = ListingFileName(2, kTokyo, kToday.addDays(2));
    // The other machine's store: today as it reads there, and a day this one lacks.
    Put(today, Listing(QStringList(24, Text("新しい番組"))));
    Put(later, Listing(QStringList(24, Text("追加の番組"))));
    {
        // A store without pictures is written without a word.
        QFile picture(Folder() + QStringLiteral("/image/a.gif"));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write("GIF89a");
    }
    OpenAndSettle();
    m_folders.setNextDirectory(m_medium.path());
    Button("Command7")->click();
    ASSERT_EQ(m_prompter.Shown().size(), 1);
    ASSERT_TRUE(m_prompter.Shown()[0].contains(Text("に書き出しました")));
    m_window->close();
    m_window.reset();

    // This machine: an older today of the very same size, and no later day.
    const QByteArray older = Listing(QStringList(24, Text("古い番組Ａ")));
    ASSERT_EQ(older.size(), ReadAll(HtmlPath(today)).size());
    Put(today, older);
    ASSERT_TRUE(QFile::remove(HtmlPath(later)));
    OpenIndexed();
    ASSERT_EQ(IndexHitCount(Folder(), Text("古い番組")), 24);

    m_prompter.ClearShown();
    m_folders.setNextDirectory(m_medium.path() + QStringLiteral("/Kelbrin"));
    Button("Command8")->click();
    ASSERT_EQ(m_prompter.Shown().size(), 1);
    ASSERT_TRUE(m_prompter.Shown()[0].contains(Text("から読み込みました")))
        << m_prompter.Shown()[0].toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return IndexCaughtUp(Folder()); }, 20000));
    EXPECT_EQ(IndexRows(Folder()), RebuiltRows(Folder()));
    EXPECT_EQ(IndexHitCount(Folder(), Text("古い番組")), 0);
    EXPECT_EQ(IndexHitCount(Folder(), Text("新しい番組")), 24);
    EXPECT_EQ(IndexHitCount(Folder(), Text("追加の番組")), 24);
}

INSTANTIATE_TEST_SUITE_P(Forms, KelbrinSearchImport, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "Compressed" : "Plain");
                         });

// The start-up purge and the deletion dialog delete listings; the index follows each.
TEST_F(KelbrinSearch, ThePurgeAndTheDeletionDialogKeepTheIndexEqualToARebuild) {
    // An index of last time that knows listings the purge will remove.
    const QString old = ListingFileName(0, kTokyo, kToday.addDays(-5));
    Put(old, Listing({Text("古い番組")}));
    {
        StoreIndex index(Folder());
        ASSERT_TRUE(index.Open());
        ASSERT_TRUE(index.SyncAll());
    }
    StorePast("check5", 1);
    OpenIndexed();
    ASSERT_FALSE(QFile::exists(HtmlPath(old)));
    EXPECT_EQ(IndexRows(Folder()), RebuiltRows(Folder()));
    EXPECT_EQ(IndexHitCount(Folder(), Text("古い番組")), 0);

    // 全てを削除する in the real dialog, answered Yes.
    m_dialogs.Then([this](QDialog& dialog) {
        dialog.show();
        QCoreApplication::processEvents();
        QTest::mouseClick(dialog.findChild<QRadioButton*>(ControlName("Option1", 0)),
                          Qt::LeftButton);
        m_prompter.setNextAnswer(true);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Command1")),
                          Qt::LeftButton);
        return dialog.result();
    });
    Button("Command3")->click();
    ASSERT_TRUE(QDir(HtmlFolder(Folder())).entryList(QDir::Files).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([this] { return IndexCaughtUp(Folder()); }, 20000));
    EXPECT_TRUE(IndexRows(Folder()).isEmpty());
    EXPECT_EQ(IndexHitCount(Folder(), Text("プロ野球")), 0);
}

} // namespace
