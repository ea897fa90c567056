// The harvest button driving real harvests against the sample listing service on loopback.
#include "core/catalogue.h"
#include "harvest/listing_freshness.h"
#include "harvest/region_harvest.h"
#include "sample_service.h"
#include "ui/index_keeper.h"
#include "ui/index_probe.h"
#include "ui/test_screen.h"
#include "ui/window_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <set>
#include <sqlite3.h>

namespace {

constexpr RegionNumber kTokyo = 8;
const QDate kToday(2003, 11, 13);
const QString kHarvestCaption = QStringLiteral("取込む");
const QString kStopCaption = QStringLiteral("中止");

// What the window looks like at one moment of a harvest.
struct Snapshot {
    QString caption;
    bool statusLineShown = false;
    bool addressBoxShown = false;
    bool progressShown = false;
    QString progress;
    QString status;
    std::set<QString> enabledLockControls;
    bool running = false; // the wait cursor is up from the start of a harvest to its end
    bool waitCursor = false;
};

class KelbrinHarvest : public WindowFixture {
protected:
    void StartService(int horizonDays) {
        sample::ServiceOptions options;
        options.today = kToday;
        options.horizonDays = horizonDays;
        m_service = std::make_unique<sample::ListingService>(options);
        ASSERT_TRUE(m_service->Start());
        Store("Url", "listing", m_service->BaseUrl());
    }

    frmKelbrin& OpenAtTokyo() {
        m_clock.Set(At(2003, 11, 13, 10));
        StorePast("place", kTokyo);
        StorePast("windowstate", 0);
        return OpenAndShow();
    }

    Snapshot Take() {
        Snapshot shot;
        shot.caption = Button("Command1")->text();
        shot.statusLineShown = Control("Label5")->isVisible();
        shot.addressBoxShown = Control("Text1")->isVisible();
        shot.progressShown = Control("Label3")->isVisible();
        shot.progress = LabelText("Label3");
        shot.status = LabelText("Label5");
        for (const QString& name : LockedControlNames()) {
            if (Control(name)->isEnabled()) {
                shot.enabledLockControls.insert(name);
            }
        }
        shot.running = QApplication::overrideCursor() != nullptr;
        shot.waitCursor = QApplication::overrideCursor() != nullptr &&
                          QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        return shot;
    }

    // Runs the action once, from inside the harvest's yield, as soon as the status line says
    // that a page of the given region is being edited. The check re-posts itself, so it runs
    // once in every pass of the event loop (a zero timer would wait for an idle pass that a
    // busy web view may never leave).
    void WhenEditing(const QString& regionName, std::function<void()> action) {
        When(
            [this, regionName] {
                const QString status = LabelText("Label5");
                return status.contains(regionName) && status.contains(QStringLiteral("を編集中"));
            },
            std::move(action));
    }
    // The same for any condition.
    void When(std::function<bool()> condition, std::function<void()> action) {
        m_polling = true;
        *m_poll = [this, condition, action] {
            if (!m_polling) {
                return;
            }
            if (condition()) {
                m_polling = false;
                action();
                return;
            }
            QMetaObject::invokeMethod(m_window.get(), *m_poll, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(m_window.get(), *m_poll, Qt::QueuedConnection);
    }
    void TearDown() override { m_polling = false; }

    QStringList ListingFiles() const {
        QStringList names = QDir(Folder() + QStringLiteral("/html"))
                                .entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        return names;
    }

    void ExpectViewerAtNowOnBandZero() {
        SettlePanes();
        const QString file = ListingFileName(0, kTokyo, kToday);
        EXPECT_TRUE(AddressBox().endsWith(ListingAddressEnd(file, 10)))
            << AddressBox().toStdString();
        EXPECT_TRUE(Button("Command15", 0)->isChecked());
        EXPECT_TRUE(Button("Command5", 1)->isEnabled()); // today's file exists now
    }

    std::unique_ptr<sample::ListingService> m_service;
    std::shared_ptr<std::function<void()>> m_poll = std::make_shared<std::function<void()>>();
    bool m_polling = false;
};

TEST_F(KelbrinHarvest, WithoutARegionNothingIsHarvested) {
    StartService(0);
    OpenAndShow();
    m_prompter.ClearShown();
    Button("Command1")->click();
    EXPECT_EQ(m_prompter.Shown(), QStringList{QStringLiteral("まず地域を指定してください")});
    EXPECT_EQ(m_service->Requests(), 0u);
    EXPECT_EQ(Button("Command1")->text(), kHarvestCaption);
    EXPECT_TRUE(ListingFiles().isEmpty());
    EXPECT_TRUE(Button("Command12")->isEnabled());
}

TEST_F(KelbrinHarvest, CompleteHarvestOfSelectedAndViewedRegions) {
    StartService(0);
    Store("Ken", "hokk", QStringLiteral("True"));
    Store("Ken", "aomori", QStringLiteral("true")); // not exactly "True": not selected
    // One transfer at a time: a page answered ahead is edited between two turns of the loop, so
    // the first page's status could pass unseen. Connections 1, 2 and 4 give the same status
    // lines (the harvest identity test).
    Store("Url", "connections", QStringLiteral("1"));
    OpenAtTokyo();
    Button("Command15", 2)->click();
    Snapshot during;
    WhenEditing(QStringLiteral("東京"), [&] { during = Take(); });

    Button("Command1")->click();

    EXPECT_EQ(during.caption, kStopCaption);
    EXPECT_TRUE(during.statusLineShown);
    EXPECT_FALSE(during.addressBoxShown);
    EXPECT_TRUE(during.progressShown);
    EXPECT_TRUE(during.progress.endsWith(QStringLiteral(" / 216")))
        << during.progress.toStdString();
    EXPECT_EQ(during.status.count(QLatin1Char('\n')), 1) << during.status.toStdString();
    EXPECT_TRUE(during.status.startsWith(QStringLiteral(" 2003/11/12の東京\nVHF ")))
        << during.status.toStdString();
    EXPECT_FALSE(during.status.contains(QLatin1Char('\r')));
    EXPECT_EQ(during.enabledLockControls, std::set<QString>{QStringLiteral("Command1")});
    EXPECT_TRUE(during.running);
    EXPECT_TRUE(during.waitCursor);

    // The walk starts yesterday; the service offers nothing after today.
    QStringList expected;
    for (const RegionNumber region : {RegionNumber{1}, kTokyo}) {
        for (BandNumber band = 0; band < kBandCount; ++band) {
            expected.append(ListingFileName(band, region, kToday.addDays(-1)));
            expected.append(ListingFileName(band, region, kToday));
        }
    }
    expected.sort();
    EXPECT_EQ(ListingFiles(), expected);

    const Snapshot after = Take();
    EXPECT_EQ(after.caption, kHarvestCaption);
    EXPECT_FALSE(after.statusLineShown);
    EXPECT_TRUE(after.addressBoxShown);
    // The progress leaves with the harvest; the harvest button's tooltip says what it did: a
    // first harvest writes every listing anew.
    EXPECT_FALSE(after.progressShown);
    EXPECT_EQ(Button("Command1")->toolTip().section(u'\n', -1),
              QStringLiteral("取込み終了: 新しい番組表 16 件、変わった番組表 0 件、"
                             "変わらなかった番組表 0 件"));
    EXPECT_FALSE(after.running);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(after.enabledLockControls.count(QStringLiteral("Command12")) == 1);
    EXPECT_FALSE(Button("Command5", 2)->isEnabled());
    ExpectViewerAtNowOnBandZero();
    EXPECT_EQ(LabelText("Label1"), QString::number(kTokyo));
}

// From 00:00 to 03:59 the viewer shows yesterday's broadcast day, so the walk starts there.
TEST_F(KelbrinHarvest, AHarvestAfterMidnightFetchesTheBroadcastDayShown) {
    StartService(0);
    m_clock.Set(At(2003, 11, 13, 1, 30));
    StorePast("place", kTokyo);
    StorePast("windowstate", 0);
    OpenAndShow();
    const QString shown = ListingFileName(0, kTokyo, kToday.addDays(-1));
    ASSERT_FALSE(QFile::exists(HtmlPath(shown)));

    Button("Command1")->click();

    EXPECT_TRUE(QFile::exists(HtmlPath(shown)));
    SettlePanes();
    EXPECT_TRUE(AddressBox().endsWith(ListingAddressEnd(shown, 1))) << AddressBox().toStdString();
    EXPECT_TRUE(UpperPane()->isVisible());
    EXPECT_EQ(LabelText("Label4"), QStringLiteral("2003/11/13"));
    EXPECT_TRUE(Button("Command5", 0)->isEnabled()); // yesterday's day button
    // The lower pane stands at the hour's anchor, near the end of the broadcast day.
    const std::optional<double> scrolled = ScrollY(LowerPane());
    ASSERT_TRUE(scrolled.has_value());
    EXPECT_GT(*scrolled, 0.0);
}

TEST_F(KelbrinHarvest, StopClickFinishesThePageInHandAndNothingMore) {
    StartService(1);
    Store("Ken", "iwate", QStringLiteral("True"));
    // One transfer at a time, so that no request started ahead before the stop can reach the
    // service after it and blur what the stop itself asked for.
    Store("Url", "connections", QStringLiteral("1"));
    OpenAtTokyo();
    Snapshot harvesting;
    Snapshot stopping;
    Snapshot afterSecondClick;
    std::uint64_t pagesAtStop = 0;
    WhenEditing(QStringLiteral("岩手"), [&] {
        harvesting = Take();
        pagesAtStop = m_service->PageRequests();
        Button("Command1")->click(); // nested: the stop branch
        stopping = Take();
        Button("Command1")->click(); // reads "取込む" again, but the harvest is still ending
        afterSecondClick = Take();
    });

    Button("Command1")->click();

    EXPECT_EQ(harvesting.caption, kStopCaption);
    EXPECT_EQ(stopping.caption, kHarvestCaption);
    EXPECT_FALSE(stopping.statusLineShown);
    EXPECT_TRUE(stopping.addressBoxShown);
    EXPECT_TRUE(stopping.running);
    EXPECT_TRUE(stopping.enabledLockControls.count(QStringLiteral("Command1")) == 1);
    EXPECT_FALSE(stopping.enabledLockControls.count(QStringLiteral("Command12")) == 1);
    EXPECT_TRUE(afterSecondClick.running);
    EXPECT_EQ(afterSecondClick.caption, kHarvestCaption);

    // Only the page being edited at the stop was completed: region 3 (岩手), yesterday, VHF.
    EXPECT_EQ(ListingFiles(), QStringList{ListingFileName(0, 3, kToday.addDays(-1))});
    EXPECT_EQ(m_service->PageRequests(), pagesAtStop);
    const Snapshot after = Take();
    EXPECT_EQ(after.caption, kHarvestCaption);
    EXPECT_FALSE(after.running);
    EXPECT_FALSE(after.statusLineShown);
    EXPECT_TRUE(after.addressBoxShown);
    EXPECT_TRUE(after.enabledLockControls.count(QStringLiteral("Command12")) == 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    SettlePanes();
    EXPECT_TRUE(Button("Command15", 0)->isChecked());
    EXPECT_TRUE(AddressBox().endsWith(ListingAddressEnd(ListingFileName(0, kTokyo, kToday), 10)))
        << AddressBox().toStdString();
    EXPECT_FALSE(Button("Command5", 1)->isEnabled()); // Tokyo was never reached
}

TEST_F(KelbrinHarvest, ClosingDuringAHarvestStopsItThenWritesTheSettings) {
    StartService(1);
    frmKelbrin& window = OpenAtTokyo();
    bool closedAtOnce = true;
    WhenEditing(QStringLiteral("東京"), [&] { closedAtOnce = window.close(); });

    Button("Command1")->click();

    EXPECT_FALSE(closedAtOnce);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(ListingFiles(), QStringList{ListingFileName(0, kTokyo, kToday.addDays(-1))});
    EXPECT_EQ(Past("place"), QStringLiteral("8"));
    EXPECT_EQ(Past("vhf"), QStringLiteral("0"));
}

// A click on 中止 while the harvest only probes (the near dates are stored) or while the service
// says nothing gives up the probe in hand: the harvest ends long before any deadline would, and
// nothing more is asked or written.
TEST_F(KelbrinHarvest, StopClickDuringProbesOrASilentServiceEndsTheHarvest) {
    for (const sample::Fault fault : {sample::Fault::None, sample::Fault::Silent}) {
        SCOPED_TRACE(static_cast<int>(fault));
        StartService(1);
        // Slow enough that the eight probes of the two empty dates that end the walk outlast
        // the click; the stored near days are not asked again.
        m_service->SetLatencyMs(100);
        Store("Past", "refresh", QStringLiteral("0"));
        m_service->SetFault(fault);
        for (int day = -1; day <= 1; ++day) {
            for (BandNumber band = 0; band < kBandCount; ++band) {
                PutListing(band, kTokyo, kToday.addDays(day));
            }
        }
        const QStringList stored = ListingFiles();
        OpenAtTokyo();
        std::uint64_t requestsAtClick = 0;
        QElapsedTimer sinceClick;
        // 中止 once the first probe is out.
        When([this] { return m_service->Requests() > 0; },
             [&] {
                 requestsAtClick = m_service->Requests();
                 sinceClick.start();
                 Button("Command1")->click();
             });

        Button("Command1")->click();

        ASSERT_TRUE(sinceClick.isValid());
        // The page deadline is 60 s and the harvest would run over a hundred probes.
        EXPECT_LT(sinceClick.elapsed(), 5000);
        EXPECT_GT(requestsAtClick, 0U);
        EXPECT_LE(m_service->Requests(), requestsAtClick + 1);
        EXPECT_FALSE((QApplication::overrideCursor() != nullptr));
        EXPECT_EQ(ListingFiles(), stored);
        EXPECT_EQ(Button("Command1")->text(), kHarvestCaption);
        EXPECT_TRUE(m_prompter.Shown().filter(QStringLiteral("応答")).isEmpty());
        m_window.reset();
        m_service.reset();
        for (const QString& name : stored) {
            QFile::remove(HtmlPath(name));
        }
    }
}

// A service that answers nothing three times in a row is given up, and the window says so.
TEST_F(KelbrinHarvest, AServiceThatDoesNotAnswerEndsTheHarvestWithAMessage) {
    StartService(1);
    const QString address = m_service->BaseUrl();
    m_service->Stop();
    OpenAtTokyo();
    m_prompter.ClearShown();
    Button("Command1")->click();
    EXPECT_EQ(m_prompter.Shown(), QStringList{ServiceSilentMessage(address)});
    EXPECT_FALSE((QApplication::overrideCursor() != nullptr));
    EXPECT_TRUE(ListingFiles().isEmpty());
}

// The guide files the settings name are written when the harvest ends; one that cannot be is
// said as every failed write is.
TEST_F(KelbrinHarvest, TheNamedGuidesFollowTheHarvestAndOneNotWrittenIsSaid) {
    StartService(0);
    const QString guide = JoinPath(Folder(), QStringLiteral("guide.xml"));
    const QString unwritable = JoinPath(Folder(), QStringLiteral("no such folder/tv.ics"));
    Store("Export", "xmltv", guide);
    Store("Export", "ics", unwritable);
    OpenAtTokyo();
    m_prompter.ClearShown();
    Button("Command1")->click();
    const QByteArray written = ReadAll(guide);
    EXPECT_TRUE(written.startsWith("<?xml")) << "the guide is whole";
    EXPECT_TRUE(written.contains(QStringLiteral(" 東京</display-name>").toUtf8()));
    EXPECT_TRUE(written.trimmed().endsWith("</tv>"));
    ASSERT_EQ(m_prompter.Shown().size(), 1);
    EXPECT_TRUE(m_prompter.Shown().constFirst().startsWith(
        QStringLiteral("1 個のファイルを書き込めませんでした。\n最初のファイル: ") + unwritable))
        << m_prompter.Shown().constFirst().toStdString();
}

// Faults of a text that must show whole inside a box: its widest line and its lines' height.
std::string CutText(const QFontMetrics& metrics, const QString& text, QRect room) {
    int widest = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const int height = metrics.height() * static_cast<int>(lines.size());
    if (widest <= room.width() && height <= room.height()) {
        return {};
    }
    return QString(text + QStringLiteral(": needs ") + QString::number(widest) + QLatin1Char('x') +
                   QString::number(height) + QStringLiteral(", has ") +
                   QString::number(room.width()) + QLatin1Char('x') +
                   QString::number(room.height()))
        .toStdString();
}

// How many pixels of the image are in the mark's red, and how many are dark whatever their
// colour (the ink of the caption and the frame).
struct Pixels {
    int red = 0;
    int dark = 0;
};
Pixels CountPixels(const QImage& image) {
    Pixels pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            pixels.red += colour.red() > 150 && colour.green() < 80 && colour.blue() < 80 ? 1 : 0;
            pixels.dark += qGray(colour.rgb()) < 128 ? 1 : 0;
        }
    }
    return pixels;
}
int MarkPixels(QPushButton* button) {
    return CountPixels(button->grab().toImage()).red;
}

// After each harvest Label3 is gone, so nothing of it lies over either pane; the harvest button's
// tooltip counts the listings it wrote anew and changed (and, while a watch word is saved, the
// word's new hits) until the next harvest.
TEST_F(KelbrinHarvest, TheStatusAreaNamesTheListingsEachHarvestChanged) {
    ASSERT_NO_FATAL_FAILURE(ExpectTestScreen());
    StartService(1);
    OpenAtTokyo();
    struct Step {
        QList<QDate> changedDates; // every band of each: 4 listings a date
        const char* watchWord;     // "" = none saved
        std::uint64_t listingsChanged;
    };
    // Each change the service makes gives every date it changed so far new titles.
    const Step steps[] = {
        {{}, "ドキュメンタリー", 0}, // the first harvest writes new files: no listing changed
        {{kToday}, "ドキュメンタリー", 4},
        {{}, "ニュース", 0},
        {{kToday.addDays(1)}, "ニュース", 8},
        {{kToday}, "", 8},
        {{}, "", 0},
    };
    auto* label = Control<QLabel>("Label3");
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << (&step - steps));
        Store("Watch", "word-0", QString::fromUtf8(step.watchWord));
        for (const QDate date : step.changedDates) {
            m_service->ChangeProgrammes(date, {10, 21});
        }
        m_prompter.ClearShown();
        const qsizetype filesBefore = ListingFiles().size();
        Button("Command1")->click();
        ASSERT_EQ(Button("Command1")->text(), kHarvestCaption);
        EXPECT_TRUE(m_prompter.Shown().isEmpty()) << m_prompter.Shown().join(u'|').toStdString();
        QString expected = QStringLiteral("取込み終了: 新しい番組表 ") +
                           QString::number(ListingFiles().size() - filesBefore) +
                           QStringLiteral(" 件、変わった番組表 ") +
                           QString::number(step.listingsChanged) +
                           QStringLiteral(" 件、変わらなかった番組表 \\d+ 件");
        if (*step.watchWord != '\0') {
            expected += QStringLiteral("・見張り語 \\d+ 件（F3）");
        }
        const QString tooltip = Button("Command1")->toolTip().section(u'\n', -1);
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(expected))
                        .match(tooltip)
                        .hasMatch())
            << tooltip.toStdString();
        for (HtmlView* pane : {LowerPane(), UpperPane()}) {
            EXPECT_FALSE(label->isVisible() && pane->isVisible() &&
                         label->geometry().intersects(pane->geometry()));
        }
        EXPECT_FALSE(label->isVisible()) << label->text().toStdString();
        // The upper strip is left at its top, whatever the harvest rewrote.
        SettlePanes();
        EXPECT_EQ(ScrollY(UpperPane()), std::optional<double>(0.0));
    }
}

// The hours whose programmes changed are marked on the hour buttons of that listing, and no
// other; the mark fits the button, reads apart from an unmarked one at the screen's resolution,
// and goes with a listing that did not change.
TEST_F(KelbrinHarvest, ChangedHoursAreMarkedOnTheHourButtons) {
    ASSERT_NO_FATAL_FAILURE(ExpectTestScreen());
    StartService(1);
    OpenAtTokyo();
    Button("Command1")->click();
    ASSERT_FALSE((QApplication::overrideCursor() != nullptr));
    m_service->ChangeProgrammes(kToday, {10, 21});
    m_prompter.ClearShown();
    Button("Command1")->click();
    EXPECT_TRUE(m_prompter.Shown().isEmpty()) << m_prompter.Shown().join(u'|').toStdString();
    EXPECT_TRUE(Button("Command1")
                    ->toolTip()
                    .contains(QStringLiteral("変わった番組表 4 件、変わらなかった番組表 4 件")))
        << Button("Command1")->toolTip().toStdString();
    const auto marked = [this] {
        QList<int> hours;
        for (int k = 0; k < kHourButtonCount; ++k) {
            QPushButton* button = Button("Command6", k);
            if (button->property("changedHour").toBool()) {
                hours.append(button->text().toInt());
                // Whole in bold, where the button's style puts its caption.
                QFont bold = button->font();
                bold.setBold(true);
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                const QRect contents =
                    button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
                EXPECT_EQ(CutText(QFontMetrics(bold), button->text(), contents), "");
                EXPECT_TRUE(button->toolTip().contains(QStringLiteral("番組が変わりました")));
            }
        }
        std::sort(hours.begin(), hours.end());
        return hours;
    };
    // The hour button "10" (Command6(6)) as drawn: the mark's red shows, and goes with it.
    QPushButton* ten = Button("Command6", 6);
    ASSERT_EQ(ten->text(), QStringLiteral("10"));
    // The harvest ends on today's VHF listing.
    SettlePanes();
    EXPECT_TRUE(AddressBox().contains(ListingFileName(0, kTokyo, kToday)))
        << AddressBox().toStdString();
    EXPECT_EQ(marked(), (QList<int>{10, 21}));
    const QImage markedTen = ten->grab().toImage();
    EXPECT_GT(MarkPixels(ten), 0);
    EXPECT_EQ(MarkPixels(Button("Command6", 7)), 0) << "hour 11 is not marked";
    // While no harvest runs, the address box says when the listing in view was fetched.
    const auto* stamp = Control("Text1")->findChild<QLabel*>(QStringLiteral("FetchStamp"));
    ASSERT_NE(stamp, nullptr);
    EXPECT_TRUE(stamp->isVisible());
    EXPECT_TRUE(stamp->text().startsWith(QStringLiteral("取得 "))) << stamp->text().toStdString();
    EXPECT_EQ(stamp->text(),
              ListingStamp(Folder(), ListingFileName(0, kTokyo, kToday), m_clock.Now(), 2).text);
    EXPECT_GE(stamp->x(), Control("Text1")->width() / 2 - 4);
    // Yesterday's listing did not change: no mark.
    Button("Command5", 0)->click();
    SettlePanes();
    EXPECT_TRUE(AddressBox().contains(ListingFileName(0, kTokyo, kToday.addDays(-1))))
        << AddressBox().toStdString();
    EXPECT_TRUE(marked().isEmpty());
    EXPECT_EQ(MarkPixels(ten), 0);
    // Bold and underlined, the mark reads apart without colour too: more ink.
    EXPECT_GT(CountPixels(markedTen).dark, CountPixels(ten->grab().toImage()).dark);
}

// Writes that fail are told in a box after the harvest: how many, and the first with its reason.
TEST_F(KelbrinHarvest, FailedWritesAreToldAfterTheHarvest) {
    StartService(1);
    OpenAtTokyo();
    ASSERT_TRUE(QDir(Folder() + QStringLiteral("/html")).removeRecursively());
    QFile plain(Folder() + QStringLiteral("/html"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    m_prompter.ClearShown();
    Button("Command1")->click();
    ASSERT_EQ(m_prompter.Shown().size(), 1) << m_prompter.Shown().join(u'|').toStdString();
    const QString shown = m_prompter.Shown().front();
    EXPECT_TRUE(shown.contains(QStringLiteral("個のファイルを書き込めませんでした")))
        << shown.toStdString();
    // Yesterday, today and tomorrow, four bands.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("12 個のファイル"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(Folder() + QStringLiteral("/html/"))) << shown.toStdString();
}

// Listings the index could not take in are told after the harvest: a search would miss them
// until the next start takes them in. The index refuses every new file (a trigger of its own
// database) while the harvest still writes its listings.
TEST_F(KelbrinHarvest, ListingsTheIndexCouldNotTakeAreToldAfterTheHarvest) {
    StartService(1);
    OpenAtTokyo();
    ASSERT_TRUE(QTest::qWaitFor([this] { return IndexCaughtUp(Folder()); }, 20000));
    {
        sqlite3* db = nullptr;
        const QByteArray path =
            QFile::encodeName(Folder() + QStringLiteral("/") + QLatin1String(kIndexFileName));
        ASSERT_EQ(sqlite3_open(path.constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        const int made = sqlite3_exec(
            db,
            "CREATE TRIGGER refused BEFORE INSERT ON files BEGIN SELECT RAISE(ABORT, 'no'); END",
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(made, SQLITE_OK);
    }
    m_prompter.ClearShown();
    Button("Command1")->click();
    ASSERT_EQ(Button("Command1")->text(), kHarvestCaption);
    EXPECT_EQ(ListingFiles().size(), 12);
    EXPECT_EQ(m_prompter.Shown(), QStringList{QString::fromUtf8(IndexKeeper::kNotTakenMessage)});
}

} // namespace
