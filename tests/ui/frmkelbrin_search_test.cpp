// Search from the address box: the results page of our own in the lower pane, a hit clicked
// opening its listing at its hour as the hour buttons do, and the watch words.
#include "index/results_page.h"
#include "index/store_index.h"
#include "sample_service.h"
#include "ui/window_fixture.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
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
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Window().IndexCatchingUp(); }, 20000));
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
        return QUrl(LowerPane()->LocationURL()).fileName() == QString::fromLatin1(kResultsPageName);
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

    QByteArray PageBytes() const {
        return ReadAll(Folder() + QLatin1Char('/') + QString::fromLatin1(kResultsPageName));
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
    const qsizetype found = Window().NewHitCount();
    ASSERT_GT(found, 0);
    EXPECT_EQ(found, Window().Index().Search(ParseQuery(Text("ドキュメンタリー"))).total)
        << "every listing was written by this harvest";
    EXPECT_TRUE(LabelText("Label3").contains(QString::number(found)));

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

// The rows an index built from nothing holds for the listings in the folder now.
QList<StoreIndex::Row> RebuiltRows(const QString& folder) {
    QTemporaryDir other;
    QDir().mkpath(HtmlFolder(other.path()));
    for (const QString& name : QDir(HtmlFolder(folder)).entryList(QDir::Files)) {
        QFile::copy(ListingPath(folder, name), ListingPath(other.path(), name));
    }
    StoreIndex index(other.path());
    EXPECT_TRUE(index.Open());
    EXPECT_TRUE(index.SyncAll());
    return index.Rows();
}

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
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Window().IndexCatchingUp(); }, 20000));
    ASSERT_FALSE(QFile::exists(HtmlPath(old)));
    EXPECT_EQ(Window().Index().Rows(), RebuiltRows(Folder()));
    EXPECT_EQ(Window().Index().Search(ParseQuery(Text("古い番組"))).total, 0);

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
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Window().IndexCatchingUp(); }, 20000));
    EXPECT_TRUE(Window().Index().Rows().isEmpty());
    EXPECT_EQ(Window().Index().Search(ParseQuery(Text("プロ野球"))).total, 0);
}

} // namespace
