// The main window's start-up, activation and shut-down, and the single-copy rule.
#include "core/atomic_file.h"
#include "platform/instance_lock.h"
#include "ui/twips.h"
#include "ui/window_fixture.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>

namespace {

// Drives the main window through start-up, first activation and close against a temporary store,
// with scripted dialogs and prompts and a clock the tests can set. Most tests follow one path:
// values are put into the settings file, Open() builds the window and reads them, showing it
// brings the prompts and the purge, and close() writes the state back for Past() to read. The
// settings file is the state that links one window to the next, so values must be stored before
// Open() and read after close(). The last two tests use no window and check the lock that keeps a
// second copy from running.
constexpr RegionNumber kTokyo = 8;
// The request for a region, kept in one place because the tests compare the whole list of prompts
// shown. A further box, or the same one twice, therefore fails them too.
const QString kChooseRegion = QStringLiteral("初めに放送地域を指定してください");

class KelbrinStartUp : public WindowFixture {
protected:
    // Tells a first start from a later one: the first test relies on the fixture having written no
    // settings before Open().
    bool HasSettingsFile() const { return QFileInfo::exists(m_ini.IniFilePath()); }
};

TEST_F(KelbrinStartUp, FirstStartShowsSettingsDialogThenAsksForARegion) {
    ASSERT_FALSE(HasSettingsFile());
    // Starts as true so that the later EXPECT_FALSE also fails if the dialog's handler never ran.
    bool windowShownDuringDialog = true;
    // Runs inside Open(), while the settings dialog would be up. At that moment the window object
    // exists but must not be visible, and the region must not have been asked for.
    m_dialogs.Then([this, &windowShownDuringDialog](QDialog&) {
        windowShownDuringDialog = m_window->isVisible();
        EXPECT_TRUE(m_prompter.Shown().isEmpty());
        return static_cast<int>(QDialog::Rejected);
    });
    frmKelbrin& window = Open();
    EXPECT_EQ(m_dialogs.Shown(), QStringList{QStringLiteral("frmSet")});
    EXPECT_FALSE(windowShownDuringDialog);
    // The dialog alone does not bring the region request. It comes when the window is shown and
    // its events have run, so the list is still empty here and holds one entry below.
    EXPECT_TRUE(m_prompter.Shown().isEmpty());

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_prompter.Shown(), QStringList{kChooseRegion});
    EXPECT_EQ(LabelText("Label1"), QString());
    EXPECT_TRUE(Control<QListWidget>("List2")->selectedItems().isEmpty());
    EXPECT_EQ(Control<QListWidget>("List2")->count(), 47);
    EXPECT_EQ(LabelText("Label1"), QString());
    EXPECT_TRUE(Button("Command15", 0)->isChecked()); // pressed, not disabled
    EXPECT_TRUE(Button("Command15", 0)->isEnabled());
    EXPECT_FALSE(Button("Command15", 1)->isChecked());
    EXPECT_TRUE(Button("Command24", 4)->toolTip().contains(QStringLiteral("最新")));
    // Dated already, but nothing to open without a region.
    EXPECT_EQ(Button("Command5", 1)->text(), QStringLiteral("11/13木"));
    for (int i = 0; i < kDayButtonCount; ++i) {
        EXPECT_FALSE(Button("Command5", i)->isEnabled()) << i;
    }

    // Coming back from a dialog asks again while no region is chosen.
    Button("Command18")->click();
    // The whole list is compared, so the second request must come exactly once for the one click.
    EXPECT_EQ(m_prompter.Shown(), (QStringList{kChooseRegion, kChooseRegion}));
}

// Behind the first run's box, and after it, the lower pane is a page of our own on what to do
// next, made by the panes' handler: nothing is written for it, and a file under its name is not
// what shows.
TEST_F(KelbrinStartUp, TheFirstRunPaneSaysWhatToDoNext) {
    // The decoy has the very path the pane will report as its address. Its title and its text are
    // both "stray", so the checks of the name and of the body would each notice if the file were
    // loaded.
    QFile stray(Folder() + QStringLiteral("/first-run.html"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("<title>stray</title>stray");
    stray.close();
    frmKelbrin& window = OpenAndShow();
    ASSERT_EQ(m_prompter.Shown(), QStringList{kChooseRegion});
    const QString page =
        QUrl::fromLocalFile(Folder() + QStringLiteral("/first-run.html")).toString();
    // Both conditions are polled together: a finished load of some other address would not do, nor
    // would the right address before its load has ended. The zero timeout leaves the waiting to
    // the outer loop.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return WaitForLoad(LowerPane(), 0) && LowerPane()->LocationURL() == page; }, 20000))
        << LowerPane()->LocationURL().toStdString();
    EXPECT_EQ(LowerPane()->LocationName(), QStringLiteral("はじめに"));
    EXPECT_EQ(AddressBox(), page);
    const QString text =
        Evaluate(LowerPane(), QStringLiteral("document.body.innerText")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("地域の一覧から、見る地域を選びます")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("dravolin-sample-service")));
    EXPECT_FALSE(text.contains(QStringLiteral("stray")));
    EXPECT_EQ(Evaluate(LowerPane(), QStringLiteral("document.scripts.length")).toInt(), 0);
    EXPECT_FALSE(UpperPane()->isVisible());

    // Once a region is chosen, its listing takes the pane.
    PutListing(0, kTokyo, QDate(2003, 11, 13));
    // Rows count from 0 and regions from 1, so region 8 is row 7. The listing is put in the store
    // first, because choosing the row opens it.
    Control<QListWidget>("List2")->setCurrentRow(kTokyo - 1);
    SettlePanes();
    EXPECT_TRUE(LowerPane()->LocationURL().endsWith(
        ListingAddressEnd(ListingFileName(0, kTokyo, QDate(2003, 11, 13)), 10)))
        << LowerPane()->LocationURL().toStdString();
    (void)window;
}

// The region list is where the first run's box leads; it keeps the focus as the user walks it.
TEST_F(KelbrinStartUp, FirstRunBoxLeadsToTheRegionListWhichAnswersTheKeys) {
    frmKelbrin& window = Open();
    window.show();
    window.activateWindow();
    // Waiting for exposure would not be enough here: QApplication::focusWidget() gives a widget
    // only while the application has the keyboard focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();
    ASSERT_EQ(m_prompter.Shown(), QStringList{kChooseRegion});
    auto* regions = Control<QListWidget>("List2");
    EXPECT_EQ(QApplication::focusWidget(), regions);
    // So does the harvest button's, asked before any region is chosen.
    LowerPane()->SetFocus();
    // The focus was moved to the lower pane just before, so finding it on the list again proves
    // that this prompt put it there and that it was not simply left from the first one.
    Button("Command1")->click();
    EXPECT_EQ(m_prompter.Shown().last(), QStringLiteral("まず地域を指定してください"));
    EXPECT_EQ(QApplication::focusWidget(), regions);

    // The steps build on each other: Home goes to the first row, two Downs pass 青森 to 岩手, and Up
    // comes back to 青森. Reordering them changes the names expected.
    const std::pair<Qt::Key, const char*> steps[] = {
        {Qt::Key_End, "沖縄"},  {Qt::Key_Home, "北海道"}, {Qt::Key_Down, "青森"},
        {Qt::Key_Down, "岩手"}, {Qt::Key_Up, "青森"},
    };
    for (const auto& [key, name] : steps) {
        QTest::keyClick(regions, key);
        QCoreApplication::processEvents();
        EXPECT_EQ(LabelText("Label2"), QString::fromUtf8(name));
        EXPECT_EQ(QApplication::focusWidget(), regions) << name;
    }
    // A click chooses as well and leaves the focus where the click put it.
    regions->scrollToItem(regions->item(kTokyo - 1));
    // The click goes to the viewport, since that is the widget that gets a list's mouse events and
    // visualItemRect() is in its coordinates. The row has to be scrolled into view first, or its
    // rectangle would lie outside the visible part.
    QTest::mouseClick(regions->viewport(), Qt::LeftButton, {},
                      regions->visualItemRect(regions->item(kTokyo - 1)).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(LabelText("Label2"), QStringLiteral("東京"));
    EXPECT_EQ(QApplication::focusWidget(), regions);
}

// Ticking harvest regions while none is viewed views the first of them: no second request.
TEST_F(KelbrinStartUp, FirstRunHarvestRegionsChooseTheRegionViewed) {
    PutListing(0, kTokyo, QDate(2003, 11, 13));
    frmKelbrin& window = OpenAndShow();
    ASSERT_EQ(m_prompter.Shown(), QStringList{kChooseRegion});
    m_dialogs.Then([](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("List1"));
        // Row 26 is ticked before row 7, yet region 8 is expected in view. "First" thus means
        // first in the list, not first ticked.
        list->item(26)->setCheckState(Qt::Checked); // 大阪
        list->item(kTokyo - 1)->setCheckState(Qt::Checked);
        dialog.findChild<QPushButton*>(QStringLiteral("Command3"))->click();
        return dialog.result();
    });
    Button("Command12")->click();
    SettlePanes();
    EXPECT_EQ(m_prompter.Shown(), QStringList{kChooseRegion});
    EXPECT_EQ(LabelText("Label2"), QStringLiteral("東京"));
    EXPECT_EQ(Control<QListWidget>("List2")->currentRow(), kTokyo - 1);
    EXPECT_TRUE(AddressBox().endsWith(
        ListingAddressEnd(ListingFileName(0, kTokyo, QDate(2003, 11, 13)), 10)))
        << AddressBox().toStdString();
    window.close();
    EXPECT_EQ(Past("place"), QString::number(kTokyo));

    // Cancelled, or with a region already viewed, the dialog chooses nothing to view.
    m_prompter.ClearShown();
    m_dialogs.Then([](QDialog& dialog) {
        // With all of them ticked the first in the list would be 北海道, so the label still reading
        // 東京 shows that a region already viewed is kept. That region comes from the place the
        // previous close stored.
        dialog.findChild<QPushButton*>(QStringLiteral("Command1"))->click(); // all
        dialog.findChild<QPushButton*>(QStringLiteral("Command3"))->click();
        return dialog.result();
    });
    OpenAndShow();
    Button("Command12")->click();
    EXPECT_EQ(LabelText("Label2"), QStringLiteral("東京"));
}

TEST_F(KelbrinStartUp, StoredStateIsRestoredAndTheViewerStandsAtNow) {
    const QDate today(2003, 11, 13);
    PutListing(2, kTokyo, today);
    StorePast("place", kTokyo);
    StorePast("vhf", 2);
    StorePast("windowstate", 0);
    Store("Past", "savedir", QStringLiteral("/media/usb/save"));
    Store("Past", "loadlzhdir", QStringLiteral("/media/usb/lzh"));
    Store("Past", "scurl-1", QStringLiteral("http://www.example.jp/"));
    Store("Past", "scname-1", QStringLiteral("例"));
    Store("Past", "scname-2", QStringLiteral("<b>太字</b>"));
    Store("Past", "scurl-4", QStringLiteral("http://127.0.0.1:9000/"));
    Store("Past", "left", QStringLiteral("1500"));
    Store("Past", "top", QStringLiteral("750"));
    // Set before Open(), as the listing opened at start-up follows this hour: 21 o'clock has to
    // give an address that ends at hour 21.
    m_clock.Set(At(2003, 11, 13, 21));

    frmKelbrin& window = Open();
    EXPECT_TRUE(m_dialogs.Shown().isEmpty());
    EXPECT_TRUE(Button("Command24", 1)->toolTip().contains(QStringLiteral("例")));
    // A page title with markup in it shows as the text it is.
    EXPECT_TRUE(Button("Command24", 2)->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    // The region's selection ran during start-up.
    EXPECT_EQ(Control<QListWidget>("List2")->currentRow(), kTokyo - 1);
    // Read before the window is shown: the number and the name must be filled in by Open() itself.
    EXPECT_EQ(LabelText("Label1"), QStringLiteral("8"));
    EXPECT_EQ(LabelText("Label2"), QStringLiteral("東京"));

    window.ShowInStoredState();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    // A twip is 1/1440 inch, so at 96 DPI a pixel is 15 twips and the stored 1500 and 750 become
    // 100 and 50 pixels.
    EXPECT_EQ(window.pos(), QPoint(TwipsToPixelsX(1500), TwipsToPixelsY(750)));
    EXPECT_FALSE(window.isMaximized());
    EXPECT_TRUE(m_prompter.Shown().isEmpty());
    SettlePanes();
    EXPECT_TRUE(AddressBox().endsWith(ListingAddressEnd(ListingFileName(2, kTokyo, today), 21)));
    EXPECT_TRUE(Button("Command15", 2)->isChecked());
    EXPECT_TRUE(Button("Command5", 1)->isEnabled());

    // What was read is what the close writes back: folders, favourites and their names.
    EXPECT_TRUE(window.close());
    // Two of these were not stored above and show the defaults being written: loaddir comes back
    // empty and savelzhdir as c:\. The title with markup must return exactly as stored, because
    // escaping belongs to the tooltip and not to the value.
    const std::pair<const char*, const char*> kept[] = {
        {"place", "8"},
        {"vhf", "2"},
        {"savedir", "/media/usb/save"},
        {"loaddir", ""},
        {"savelzhdir", "c:\\"},
        {"loadlzhdir", "/media/usb/lzh"},
        {"scurl-1", "http://www.example.jp/"},
        {"scurl-4", "http://127.0.0.1:9000/"},
        {"scname-1", "例"},
        {"scname-2", "<b>太字</b>"},
        {"windowstate", "0"},
    };
    for (const auto& [key, value] : kept) {
        EXPECT_EQ(Past(key), QString::fromUtf8(value)) << key;
    }
}

TEST_F(KelbrinStartUp, ShutDownWritesTheRememberedState) {
    StorePast("place", kTokyo);
    StorePast("vhf", 1);
    StorePast("windowstate", 0);
    Store("Past", "scurl-0", QStringLiteral("http://www.example.jp/a"));
    Store("Past", "scname-0", QStringLiteral("ア"));
    frmKelbrin& window = Open();
    window.ShowInStoredState();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    // Changes the band from the stored 1 to 3, so the vhf value checked after the close can only
    // be the one in use and not the one read.
    Button("Command15", 3)->click();
    window.move(TwipsToPixelsX(3000), TwipsToPixelsY(1200));
    QCoreApplication::processEvents();
    // Read back after the events have run, because the window system may place the window
    // elsewhere than asked. The stored position is compared with where it really stands.
    const QPoint placed = window.pos();

    EXPECT_TRUE(window.close());
    EXPECT_EQ(Past("place"), QStringLiteral("8"));
    EXPECT_EQ(Past("vhf"), QStringLiteral("3"));
    EXPECT_EQ(Past("windowstate"), QStringLiteral("0"));
    EXPECT_EQ(Past("left"), QString::number(PixelsToTwipsX(placed.x())));
    EXPECT_EQ(Past("top"), QString::number(PixelsToTwipsY(placed.y())));
    // From here on, keys that were not stored are mixed with favourite 0, which was. An empty slot
    // such as 3 is written as empty, while slot 4 has an address and a name of its own by default.
    EXPECT_EQ(Past("savedir"), QString());
    EXPECT_EQ(Past("savelzhdir"), QStringLiteral("c:\\"));
    EXPECT_EQ(Past("scurl-0"), QStringLiteral("http://www.example.jp/a"));
    EXPECT_EQ(Past("scname-0"), QStringLiteral("ア"));
    EXPECT_EQ(Past("scurl-3"), QString());
    EXPECT_EQ(Past("scurl-4"), QStringLiteral("http://127.0.0.1:8470/"));
    EXPECT_EQ(Past("scname-4"), QStringLiteral("最新"));
}

TEST_F(KelbrinStartUp, TheSizeIsRememberedBesideThePlaceAndNeverBelowTheLeast) {
    StorePast("place", kTokyo);
    StorePast("windowstate", 0);
    StorePast("width", 16500);
    StorePast("height", 9000);
    {
        frmKelbrin& window = Open();
        window.ShowInStoredState();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // At 96 DPI these are 1100 by 600 pixels.
        EXPECT_EQ(window.size(), QSize(TwipsToPixelsX(16500), TwipsToPixelsY(9000)));
        EXPECT_TRUE(window.close());
        EXPECT_EQ(Past("width"), QStringLiteral("16500")); // unchanged: as stored
        EXPECT_EQ(Past("height"), QStringLiteral("9000"));
    }
    {
        frmKelbrin& window = Open();
        window.ShowInStoredState();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.resize(window.width() + 90, window.height() + 60);
        QCoreApplication::processEvents();
        // The size to be remembered, taken before maximizing. Taken afterwards it would be the
        // size of the screen, and the check would compare the wrong thing.
        const QSize resized = window.size();
        // Maximized at the close: the normal size is what is kept.
        window.showMaximized();
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.close());
        // The stored state is 0 for normal, 1 for minimized and 2 for maximized.
        EXPECT_EQ(Past("windowstate"), QStringLiteral("2"));
        EXPECT_EQ(Past("width"), QString::number(PixelsToTwipsX(resized.width())));
        EXPECT_EQ(Past("height"), QString::number(PixelsToTwipsY(resized.height())));
    }
    StorePast("width", 2000);
    StorePast("height", 1000);
    frmKelbrin& window = Open();
    // At 96 DPI the stored values are about 133 by 67 pixels. The limit is applied by Open()
    // already, before the window is shown.
    EXPECT_EQ(window.size(), window.minimumSize()) << "a stored size below the least";
}

TEST_F(KelbrinStartUp, MaximizedOnTheFirstStartAlsoAfterTheSettingsDialog) {
    // No window state is stored here, so the default decides, and it is maximized. The dialog
    // shown before the window must not change that.
    m_dialogs.Then([](QDialog&) { return static_cast<int>(QDialog::Accepted); });
    frmKelbrin& window = Open();
    ASSERT_EQ(m_dialogs.Shown(), QStringList{QStringLiteral("frmSet")});
    window.ShowInStoredState();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.isMaximized());
}

TEST_F(KelbrinStartUp, AWindowNotMovedStoresThePlaceItOpenedAt) {
    // Neither falls on a pixel at 96 DPI.
    StorePast("place", kTokyo);
    StorePast("windowstate", 0);
    StorePast("left", 1501);
    StorePast("top", 752);
    frmKelbrin& window = Open();
    window.ShowInStoredState();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.close());
    // Converting to pixels and back would lose the remainder: at 96 DPI 1501 becomes 100 pixels
    // and then 1500, and 752 becomes 50 and then 750. Getting the odd values back shows that an
    // unmoved window keeps the stored twips.
    EXPECT_EQ(Past("left"), QStringLiteral("1501"));
    EXPECT_EQ(Past("top"), QStringLiteral("752"));
}

// One row of stored values and what must come of them. The first three numbers go into the
// settings file; region, band and shownState are what the window uses and writes back. Region 0
// means that none is chosen.
struct MendCase {
    const char* name;
    int place, vhf, windowState;
    RegionNumber region;
    BandNumber band;
    int shownState;
};

TEST_F(KelbrinStartUp, StoredValuesOutsideTheirRangesReadAsDefaults) {
    // Each value is mended by itself. In "region above 47", 48 becomes 0 while band 2 and state 2
    // stay; in "negative region", -3 becomes 0 and state 9 becomes 2 while band 3 stays. A bad
    // band falls back to 0, a bad window state to 2.
    const MendCase cases[] = {
        {"band above 3", 8, 5, 0, 8, 0, 0},
        {"negative band", 8, -1, 1, 8, 0, 1},
        {"region above 47", 48, 2, 2, 0, 2, 2},
        {"negative region", -3, 3, 9, 0, 3, 2},
        {"negative window state", 47, 0, -1, 47, 0, 2},
    };
    for (const MendCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All three are stored anew in each round, because the close of the round before has
        // written its mended values to the same file.
        StorePast("place", c.place);
        StorePast("vhf", c.vhf);
        StorePast("windowstate", c.windowState);
        frmKelbrin& window = Open();
        EXPECT_EQ(LabelText("Label1"), c.region == 0 ? QString() : QString::number(c.region));
        EXPECT_TRUE(Button("Command15", c.band)->isChecked());
        window.close(); // never shown: the state read is written back
        EXPECT_EQ(Past("vhf"), QString::number(c.band));
        EXPECT_EQ(Past("place"), QString::number(c.region));
        EXPECT_EQ(Past("windowstate"), QString::number(c.shownState));
    }
}

TEST_F(KelbrinStartUp, MinimizedAtCloseOpensMinimizedNextTime) {
    StorePast("place", kTokyo);
    StorePast("windowstate", 1);
    {
        frmKelbrin& window = Open();
        window.ShowInStoredState();
        // Only the events are run here: a minimized window is not exposed, so waiting for exposure
        // as the other tests do would time out.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.isMinimized());
        window.close();
    }
    EXPECT_EQ(Past("windowstate"), QStringLiteral("1"));
    // Opens on what the first window wrote at its close, so the state has to survive a full round
    // of reading and writing.
    frmKelbrin& window = Open();
    window.ShowInStoredState();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isMinimized());
}

TEST_F(KelbrinStartUp, PositionOnAScreenThatIsGoneOpensOnTheScreen) {
    StorePast("place", kTokyo);
    StorePast("windowstate", 0);
    StorePast("left", -200000);
    StorePast("top", 150000);
    frmKelbrin& window = Open();
    window.ShowInStoredState();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // At 96 DPI the stored place is more than 13000 pixels to the left and 10000 down. Only the
    // centre has to be on the screen; the exact place is left open.
    EXPECT_TRUE(screen.contains(window.geometry().center())) << window.pos().x();
}

// kept names the files that must remain, listings and others alike, so a file removed by mistake
// shows as well as one left behind.
struct PurgeCase {
    const char* name;
    int check5;
    QStringList kept;
};

TEST_F(KelbrinStartUp, PurgeRemovesListingsOlderThanYesterday) {
    // The order matters: the first two are the listings the purge has to take, and all.mid(2)
    // below is the rest. With the clock at 13 November, those of the 10th and 11th go and that of
    // the 12th, being yesterday's, stays.
    const QStringList all = {
        ListingFileName(0, kTokyo, QDate(2003, 11, 10)), ListingFileName(1, 1, QDate(2003, 11, 11)),
        ListingFileName(3, kTokyo, QDate(2003, 11, 12)),
        ListingFileName(0, 47, QDate(2003, 11, 13)), QStringLiteral("notes.txt"),
        // Digits where a listing has its date, but no listing name: never taken by date.
        QStringLiteral("IMG20031101.jpg"), QStringLiteral("10820031110.htm.bak")};
    const PurgeCase cases[] = {
        {"switched on", 1, all.mid(2)},
        {"switched off", 0, all},
    };
    for (const PurgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The files are written again in each round, since the first round has deleted two of them
        // and the second expects the full set.
        for (const QString& name : all) {
            PutFile(name);
        }
        StorePast("place", kTokyo);
        StorePast("check5", c.check5);
        Store("Past", "check1", QStringLiteral("1"));
        m_clock.Set(At(2003, 11, 13, 9));
        // The purge follows the first listing shown, so that it never holds it back.
        frmKelbrin& window = Open();
        EXPECT_EQ(QDir(Folder() + QStringLiteral("/html")).entryList(QDir::Files).size(),
                  all.size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The folder may be read only after this wait: the deletion comes later than Open(), and
        // an earlier look could still find the old listings.
        WaitForStartUpPurge();
        QStringList present = QDir(Folder() + QStringLiteral("/html"))
                                  .entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        // Copied because the case is const, and sorted because the case lists its names in the
        // order written while the folder is read by name.
        QStringList kept = c.kept;
        kept.sort();
        EXPECT_EQ(present, kept);
    }
}

TEST_F(KelbrinStartUp, PurgeOfAnEmptyFolderEndsStartUpAsUsual) {
    // The purge is switched on, with no listing in the folder for it to remove.
    StorePast("check5", 1);
    StorePast("place", kTokyo);
    OpenAndSettle();
    EXPECT_TRUE(m_prompter.Shown().isEmpty());
    EXPECT_EQ(LabelText("Label2"), QStringLiteral("東京"));
}

TEST_F(KelbrinStartUp, MissingStorageFolderIsCreated) {
    // Removed after the fixture's set-up and before Open(), so opening the window is what has to
    // bring the folder back.
    ASSERT_TRUE(QDir(Folder() + QStringLiteral("/html")).removeRecursively());
    StorePast("place", kTokyo);
    Open();
    EXPECT_TRUE(QFileInfo(Folder() + QStringLiteral("/html")).isDir());
    EXPECT_TRUE(QFileInfo(Folder() + QStringLiteral("/image")).isDir());
}

// A settings file saved as UTF-16 without a mark is no text the reader knows: the window runs
// on defaults, says so once, and closing it leaves the file as it was.
TEST_F(KelbrinStartUp, UnreadableSettingsAreSaidOnceAndLeftAsTheyAre) {
    const QString settings = m_ini.IniFilePath();
    ASSERT_TRUE(QFile::copy(QStringLiteral(DRAVOLIN_FIXTURES "/ini/utf16_no_mark.ini"), settings));
    const QByteArray before = ReadAll(settings);
    frmKelbrin& window = OpenAndShow();
    const QString unreadable = QString::fromUtf8(kUnreadableIniMessage);
    // The order counts: the message about the file comes first, then the request for a region,
    // which follows because the defaults have none.
    EXPECT_EQ(m_prompter.Shown(), (QStringList{unreadable, kChooseRegion}));
    EXPECT_EQ(LabelText("Label1"), QString());
    EXPECT_TRUE(window.close());
    EXPECT_EQ(m_prompter.Shown().count(unreadable), 1);
    // Compared byte for byte with the copy taken before the start. The close normally writes the
    // remembered state, and here that would replace settings the reader could not understand.
    EXPECT_EQ(ReadAll(settings), before);
}

// What a crash left while writing is cleared by the next start; a temporary that may still be
// in use (younger than a minute) is not.
TEST_F(KelbrinStartUp, StartUpRemovesLeftoverTemporaries) {
    // The ages below are set on real files in real time, so the window's clock has to show the
    // real time too. With a clock standing in 2003 the files would seem to come from the future.
    m_clock.Set(QDateTime::currentDateTime());
    StorePast("place", kTokyo);
    const QString prefix = QString::fromLatin1(kTemporaryPrefix);
    const QString stale = HtmlPath(prefix + QStringLiteral("10820031113.htm.a1"));
    const QString young = Folder() + u'/' + prefix + QStringLiteral("iniKLB.ini.b2");
    // One file on each side of the one-minute limit: 120 seconds old has to go, 10 seconds old has
    // to stay. They also lie in different folders, the first in html and the second beside the
    // settings file.
    for (const auto& [path, age] : {std::pair{stale, -120}, std::pair{young, -10}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half");
        // Written out before the time is set: bytes still in the buffer would reach the file
        // later, at its close, and make it new again.
        file.flush();
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(age),
                                     QFileDevice::FileModificationTime));
    }
    Open();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(young));
}

TEST(KelbrinInstance, VerdictForEveryLockResult) {
    // A lock that fails for a reason other than another holder still lets the window run. Only a
    // copy known to be running ends the start, with a message when that copy is a harvest.
    const std::pair<InstanceLock::Result, InstanceVerdict> cases[] = {
        {InstanceLock::Result::Acquired, InstanceVerdict::Run},
        {InstanceLock::Result::HeldByWindow, InstanceVerdict::EndSilently},
        {InstanceLock::Result::HeldByHarvest, InstanceVerdict::EndAfterHarvestMessage},
        {InstanceLock::Result::Failed, InstanceVerdict::Run},
    };
    for (const auto& [result, verdict] : cases) {
        EXPECT_EQ(InstanceVerdictFor(result), verdict) << static_cast<int>(result);
    }
}

TEST(KelbrinInstance, SecondCopyEndsWithoutWritingAnything) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Who holds the lock already, and the messages the second copy must show before it ends: none
    // for a window, one for a harvest.
    struct Case {
        InstanceLock::Role holder;
        QStringList shown;
    };
    const Case cases[] = {
        {InstanceLock::Role::Window, {}},
        {InstanceLock::Role::Harvest,
         {QStringLiteral("取込みが実行中です。終了してから起動してください。")}},
    };
    for (const Case& c : cases) {
        // Two lock objects on one folder stand for two running copies. This one lives for one
        // round only, and the next round can take the lock because it has gone by then.
        InstanceLock running(folder.path(), c.holder);
        ASSERT_EQ(running.TryAcquire(), InstanceLock::Result::Acquired);
        InstanceLock second(folder.path(), InstanceLock::Role::Window);
        ScriptedPrompter prompter;
        EXPECT_FALSE(MayRunWindow(second, prompter));
        EXPECT_EQ(prompter.Shown(), c.shown);
        // The temporary folder starts without a settings file, so finding one here would mean that
        // the refused copy had written it.
        EXPECT_FALSE(QFileInfo::exists(modIniFile(folder.path()).IniFilePath()));
    }
    // The holders of the loop are gone, so the same call now has to allow the window, and without
    // a message.
    InstanceLock alone(folder.path(), InstanceLock::Role::Window);
    ScriptedPrompter prompter;
    EXPECT_TRUE(MayRunWindow(alone, prompter));
    EXPECT_TRUE(prompter.Shown().isEmpty());
}

} // namespace
