// The main window's layout, control lock and viewer navigation, on the real web view.
#include "harvest/listing_freshness.h"
#include "ui/index_probe.h"
#include "ui/twips.h"
#include "ui/window_fixture.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QListWidget>
#include <QLocale>
#include <QScreen>
#include <cstdint>
#include <functional>
#include <set>
#include <string_view>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Drives the main window through its buttons, region list and dialogs, then reads back what it
// shows: pane addresses, scroll positions, labels, marks and which buttons are enabled. A test
// first writes the listings it needs, then opens the window at a set clock time, since the day
// buttons and the first view follow from both. After a click the panes load on their own time, so
// SettlePanes comes before an address or a scroll position is read. The tests of reads also count
// file events from the kernel, which shows work that the window's state alone would not.
constexpr RegionNumber kTokyo = 8;

// Every control name the window must carry, built apart from the layout table.
QStringList ExpectedControlNames() {
    // The 23 controls that stand alone; the 54 members of the control arrays are added below, 77
    // names in all.
    QStringList names = {
        QStringLiteral("Command1"),    QStringLiteral("Command2"),   QStringLiteral("Command3"),
        QStringLiteral("Command4"),    QStringLiteral("Command7"),   QStringLiteral("Command8"),
        QStringLiteral("Command9"),    QStringLiteral("Command10"),  QStringLiteral("Command11"),
        QStringLiteral("Command12"),   QStringLiteral("Command14"),  QStringLiteral("Command18"),
        QStringLiteral("Command19"),   QStringLiteral("List2"),      QStringLiteral("Label1"),
        QStringLiteral("Label2"),      QStringLiteral("Label3"),     QStringLiteral("Label4"),
        QStringLiteral("Label5"),      QStringLiteral("Label6"),     QStringLiteral("Text1"),
        QStringLiteral("WebBrowser1"), QStringLiteral("WebBrowser2")};
    // The number is a count, not the last index: Command5 runs from 0 to 12. A button added to a
    // row in the window needs its count raised here, or the new one goes unchecked.
    const std::pair<const char*, int> arrays[] = {{"Command5", 13}, {"Command6", 24},
                                                  {"Command13", 4}, {"Command15", 4},
                                                  {"Command20", 4}, {"Command24", 5}};
    for (const auto& [base, count] : arrays) {
        for (int i = 0; i < count; ++i) {
            names.append(ControlName(base, i));
        }
    }
    return names;
}

// Opens the window in one known state. The clock, region and window state are set before
// OpenAndShow, because the first view is already the listing of that hour; a clock set later shows
// only after a click that goes to the present time.
class KelbrinViewer : public WindowFixture {
protected:
    frmKelbrin& OpenAtTokyo(QDateTime now) {
        m_clock.Set(std::move(now));
        StorePast("place", kTokyo);
        StorePast("windowstate", 0);
        return OpenAndShow();
    }
};

// EXPECT and not ASSERT in the loop, so one run names every missing control. The search goes
// through nested children too, so a control may sit inside another widget and still be found.
TEST_F(KelbrinViewer, EveryControlExistsUnderItsName) {
    frmKelbrin& window = Open();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Dravolin"));
    for (const QString& name : ExpectedControlNames()) {
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name.toStdString();
    }
}

// One row of the design. Numbers are twips relative to the parent, and a nullptr caption or
// tooltip skips that check. A row that gives a caption must name a QPushButton or a QLabel, for
// the caption is read from one of those two.
struct PlaceCase {
    const char* name;
    int left, top, width, height;
    const char* caption; // nullptr: set by code
    const char* tooltip;
};

// Spot checks of each row and array stride against the design, in twips.
const PlaceCase kPlaces[] = {
    {"Command12", 120, 120, 855, 495, "取込地域", "取込む地域を指定する時にクリックします"},
    {"List2", 1080, 120, 900, 420, nullptr, "放送地域を指定してください"},
    {"Label4", 3720, 120, 1935, 405, nullptr, ""},
    {"Command1", 6360, 120, 855, 375, "取込む", "手動で取り込みを開始します"},
    {"Command20_3", 10320, 120, 615, 375, "週天", "週間天気予報を表示します"},
    {"Command13_2", 11880, 120, 495, 375, "F", "HTMLファイルを一覧表示"},
    {"Command24_4", 13920, 120, 375, 375, "5", nullptr},
    {"Command19", 14400, 120, 495, 375, "変更", ""},
    {"Command5_0", 1080, 600, 975, 255, nullptr, "前日の同時間帯へ移動します"},
    {"Command5_12", 12600, 600, 975, 255, nullptr, "十一日後"},
    {"Command8", 14280, 600, 615, 255, "読込",
     "リムーバブルディスク等からデータを取込む時に使います"},
    {"Command14", 120, 720, 855, 735, "現在", "現在の時間帯へ移動します"},
    {"Command6_0", 1080, 960, 495, 255, "4", "午前4時"},
    {"Command6_8", 4920, 960, 495, 255, "12", "午後12時"},
    {"Command6_9", 5400, 960, 495, 255, "13", "午後1時"},
    {"Command6_12", 1080, 1200, 495, 255, "16", "午後4時"},
    {"Command6_20", 4920, 1200, 495, 255, "0", "午前0時"},
    {"Command6_23", 6360, 1200, 495, 255, "3", "午前3時"},
    {"Command15_1", 7560, 960, 615, 495, "U_B", "UHFとBSを表示します"},
    {"Command13_3", 9480, 960, 615, 495, "移動", "右のアドレスに移動します"},
    {"Label3", 120, 1920, 4215, 375, "", ""},
    {"Command11", 6480, 2280, 375, 255, "↓", "時間帯を進めます"},
    {"WebBrowser2", 120, 1560, 4815, 855, nullptr, nullptr},
};

// The rows picked from an array pin its stride as well as its ends. Command6_0 stands at 1080 and
// Command6_8 at 4920, so a step is 3840 / 8 = 480 twips, and Command6_9 follows at 5400;
// Command6_12 starts the second row at 1080 again. Buttons are 495 wide, so neighbours overlap by
// 15 twips.
TEST_F(KelbrinViewer, ControlsSitAtTheirDesignPlaces) {
    frmKelbrin& window = Open(); // not shown: the resize rule has not run
    for (const PlaceCase& expected : kPlaces) {
        SCOPED_TRACE(expected.name);
        QWidget* control = window.findChild<QWidget*>(QString::fromLatin1(expected.name));
        // Stops the test here, since the lines below use the pointer.
        ASSERT_NE(control, nullptr);
        // Geometry is whole pixels, so the twips go through the conversion first and the
        // comparison is exact, with no tolerance for rounding.
        EXPECT_EQ(control->geometry(),
                  TwipsRect(expected.left, expected.top, expected.width, expected.height));
        if (expected.caption != nullptr) {
            const auto* button = qobject_cast<QPushButton*>(control);
            const auto* label = qobject_cast<QLabel*>(control);
            // With a caption given, one of the two casts has succeeded; the label is used only
            // when the control is not a button.
            EXPECT_EQ(button != nullptr ? button->text() : label->text(),
                      QString::fromUtf8(expected.caption));
        }
        if (expected.tooltip != nullptr) {
            // A second line, where there is one, names the control's keys.
            EXPECT_EQ(control->toolTip().section(QLatin1Char('\n'), 0, 0),
                      QString::fromUtf8(expected.tooltip));
        }
    }
}

// The window has to be shown for this one: isVisible is false for every child of an unshown
// window, and the checks of hidden controls would then pass without meaning anything.
TEST_F(KelbrinViewer, FontsHiddenControlsAndLabelColours) {
    OpenAtTokyo(At(2003, 11, 13, 10));
    const std::pair<const char*, double> fonts[] = {{"Label1", 18.0},      {"Label2", 18.0},
                                                    {"Label6", 18.0},      {"Command15_0", 12.0},
                                                    {"Command15_3", 12.0}, {"Label3", 15.75}};
    for (const auto& [name, points] : fonts) {
        SCOPED_TRACE(name);
        const QFont font = Control(name)->font();
        EXPECT_EQ(font.family(), QStringLiteral("ＭＳ Ｐゴシック"));
        EXPECT_DOUBLE_EQ(font.pointSizeF(), points);
        // QFont keeps the family that was asked for, while QFontInfo tells which one was found.
        // Both are checked, so the test needs IPAPGothic installed and matched to the Japanese
        // name.
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IPAPGothic"));
    }
    EXPECT_NE(Control("Command1")->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    // The date label keeps its family and at most its designed size, and its date fits.
    const auto* date = Control<QLabel>("Label4");
    EXPECT_EQ(date->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_LE(date->font().pointSizeF(), 18.0);
    // The width is measured with the label's own font after any reduction, against the space
    // inside its frame.
    EXPECT_LE(QFontMetrics(date->font()).horizontalAdvance(date->text()),
              date->contentsRect().width());
    for (const char* hidden :
         {"Label3", "Label5", "Command2", "Command4", "Command9", "Command10", "Command11"}) {
        EXPECT_FALSE(Control(hidden)->isVisible()) << hidden;
    }
    EXPECT_TRUE(Control("Text1")->isVisible());
    for (const char* label : {"Label1", "Label2", "Label4", "Label6"}) {
        EXPECT_TRUE(Control(label)->autoFillBackground()) << label;
        EXPECT_EQ(Control(label)->palette().color(QPalette::Window),
                  Window().palette().color(QPalette::Window));
    }
}

// The expected sizes are worked out from the outer size the window really got, because resize sets
// the inner size and a frame may add to it. With an outer size of 16000 by 6000 twips the lower
// pane would be 15650 by 3100 and Text1 5550 wide.
TEST_F(KelbrinViewer, ResizeRuleFollowsTheOuterSizeAboveTheMinimum) {
    frmKelbrin& window = OpenAtTokyo(At(2003, 11, 13, 10));
    const QPoint placeBefore = window.pos();
    window.resize(TwipsToPixelsX(16000), TwipsToPixelsY(6000));
    // Lets pending layout and resize events run before anything is measured.
    QCoreApplication::processEvents();
    const int outerWidth = PixelsToTwipsX(window.frameGeometry().width());
    const int outerHeight = PixelsToTwipsY(window.frameGeometry().height());
    const QSize lower(TwipsToPixelsX(outerWidth - 350), TwipsToPixelsY(outerHeight - 2900));
    EXPECT_EQ(LowerPane()->size(), lower);
    EXPECT_EQ(LowerPane()->pos(), TwipsRect(120, 2400, 0, 0).topLeft());
    // The upper pane follows the width alone; its height stays at 855 twips.
    EXPECT_EQ(UpperPane()->size(), QSize(lower.width(), TwipsToPixelsY(855)));
    EXPECT_EQ(Control("Text1")->width(), TwipsToPixelsX(outerWidth - 10450));
    EXPECT_EQ(Control("Label5")->width(), TwipsToPixelsX(outerWidth - 10450));
    EXPECT_EQ(Control("Command19")->geometry(), TwipsRect(14400, 120, 495, 375));
    EXPECT_EQ(window.pos(), placeBefore);
    // A web view may hand the focus to a widget inside itself, so a descendant of the lower pane
    // counts as well as the pane.
    QWidget* focused = window.focusWidget();
    EXPECT_TRUE(focused == LowerPane() || LowerPane()->isAncestorOf(focused));

    // Too narrow or too low: the window stops at a size that keeps every control whole.
    for (const QSize& tooSmall :
         {QSize(TwipsToPixelsX(10000), TwipsToPixelsY(6000)),
          QSize(TwipsToPixelsX(12000), TwipsToPixelsY(2500)), QSize(100, 100)}) {
        window.resize(tooSmall);
        QCoreApplication::processEvents();
        // Direct children only, because geometry is relative to the parent and can be compared
        // with the window's rectangle just for those. Hidden controls may lie outside it.
        for (const QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (control->isVisible()) {
                EXPECT_TRUE(window.rect().contains(control->geometry()))
                    << control->objectName().toStdString();
            }
        }
        // The lower pane also has a least height of its own, beyond lying within the window.
        EXPECT_GE(LowerPane()->height(), TwipsToPixelsY(1215));
    }
}

// The lock is a plain switch and not a counter. Unlocking does not simply enable everything
// either: the day buttons come back according to which listings exist, while the band buttons come
// back whether or not their band has one.
TEST_F(KelbrinViewer, LockLeavesOnlyWhatTheCallerReenables) {
    const QDate today(2003, 11, 13);
    PutListing(0, kTokyo, today);
    PutListing(0, kTokyo, today.addDays(2));
    frmKelbrin& window = OpenAtTokyo(At(2003, 11, 13, 10));

    window.DisableControls();
    Button("Command1")->setEnabled(true);
    EXPECT_EQ(EnabledLockControls(), std::set<QString>{QStringLiteral("Command1")});
    // The address box and the lower pane stay usable while the lock is on.
    EXPECT_TRUE(Control("Text1")->isEnabled());
    EXPECT_TRUE(LowerPane()->isEnabled());

    window.DisableControls();
    window.EnableControls(); // no depth: one unlock undoes both
    for (int i = 0; i < kDayButtonCount; ++i) {
        // Day button i stands for today + i - 1, so button 0 is yesterday, 1 is 13 November and 3
        // is 15 November, the two days with a listing.
        EXPECT_EQ(Button("Command5", i)->isEnabled(), i == 1 || i == 3) << i;
    }
    for (int i = 0; i < kBandButtonCount; ++i) {
        EXPECT_TRUE(Button("Command15", i)->isEnabled()) << i;
    }
    EXPECT_TRUE(Button("Command6", 23)->isEnabled());
    EXPECT_TRUE(Button("Command24", 4)->isEnabled());
}

// The hour is the one in the listing's anchor, and viewDate names the file that holds it, which
// before 04:00 is the day before the clock's date.
struct NowCase {
    const char* name;
    QDateTime now;
    QDate viewDate; // file date
    int hour;
};

TEST_F(KelbrinViewer, GoToNowTakesTheBroadcastDayOfTheHour) {
    const NowCase cases[] = {
        {"03:59 belongs to yesterday's file", At(2003, 11, 13, 3, 59), QDate(2003, 11, 12), 3},
        {"04:00 opens today's file", At(2003, 11, 13, 4, 0), QDate(2003, 11, 13), 4},
    };
    // Both files exist, so picking the wrong day would open a real listing and be caught by its
    // name, not by a missing page.
    PutListing(0, kTokyo, QDate(2003, 11, 12));
    PutListing(0, kTokyo, QDate(2003, 11, 13));
    OpenAtTokyo(At(2003, 11, 13, 10));
    // The tests run under C.UTF-8; the program's default locale is moved as well.
    const QLocale before;
    // The weekday in Label6 must stay Japanese under an English default locale, so it cannot be
    // formatted with whatever the default happens to be.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const NowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Moved after the window opened: the button has to read the clock at the click, not reuse
        // the hour of the opening.
        m_clock.Set(c.now);
        Button("Command14")->click();
        SettlePanes();
        const QString file = ListingFileName(0, kTokyo, c.viewDate);
        EXPECT_TRUE(LowerPane()->LocationURL().endsWith(ListingAddressEnd(file, c.hour)))
            << LowerPane()->LocationURL().toStdString();
        EXPECT_TRUE(AddressBox().endsWith(ListingAddressEnd(file, c.hour)));
        EXPECT_TRUE(UpperPane()->LocationURL().endsWith(QStringLiteral("/html/") + file));
        // The upper pane loads the same file without an anchor, which leaves it at the top of the
        // page.
        EXPECT_FALSE(UpperPane()->LocationURL().contains(QLatin1Char('#')));
        EXPECT_TRUE(UpperPane()->isVisible());
        // The label gives the calendar date and not the file's date. At 03:59 the file is that of
        // the 12th, yet the label reads the 13th.
        EXPECT_EQ(LabelText("Label4"), QStringLiteral("2003/11/13"));
        EXPECT_EQ(LabelText("Label6"), QStringLiteral("(木)"));
    }
    // The default locale belongs to the whole process and would otherwise carry over into later
    // tests.
    QLocale::setDefault(before);
}

// Opens of the files in a folder, as the kernel saw them, by any reader of this process.
class OpenCounter {
public:
    // Reads instead (IN_ACCESS): the kernel merges like events in a row, so the opens and closes
    // are watched too, and each opening that read counts once.
    explicit OpenCounter(const QStringList& folders, std::uint32_t counted = IN_OPEN)
        : m_fd(::inotify_init1(IN_NONBLOCK)), m_counted(counted) {
        // With IN_ACCESS counted, two openings of one file give open, access, close, open, access,
        // close, and Take finds 2. Were accesses watched alone, the kernel could merge them into a
        // single event and the count would be 1.
        const std::uint32_t watched = counted == IN_OPEN ? IN_OPEN : counted | IN_OPEN | IN_CLOSE;
        for (const QString& folder : folders) {
            // An event carries a watch number and a bare file name, so the folder is kept by that
            // number. The folder must exist before the counter is made, because the watch is set
            // on the folder itself.
            m_folders.insert(
                ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), watched), folder);
        }
    }
    // Closing the descriptor drops its watches with it.
    ~OpenCounter() { ::close(m_fd); }
    // The object owns the descriptor, and a copy would close it a second time.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // How often each file was opened since the last call, by its name in its folder.
    QMap<QString, int> Take() {
        QMap<QString, int> opened;
        // The bytes are read as inotify_event structures, so the buffer needs their alignment. It
        // is also far larger than one event with the longest file name, below which read would
        // fail.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            // The descriptor does not block, so an empty queue makes read return -1 and this is
            // the normal way out. What was read is gone from the queue, so the next call starts
            // from zero.
            if (got <= 0) {
                return opened;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events about the folder itself have no name and are skipped. The mask drops the
                // opens and closes that are watched just to keep accesses apart.
                if (event->len > 0 && (event->mask & m_counted) != 0) {
                    // The key is the folder's last part and the file name, such as "html/"
                    // followed by the listing's name. Two watched folders with the same last part
                    // would share their counts.
                    ++opened[QFileInfo(m_folders.value(event->wd)).fileName() + u'/' +
                             QFile::decodeName(event->name)];
                }
                // Events vary in length: a fixed head, then len bytes of name with padding.
                // Stepping by the head's size alone would land inside the name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    std::uint32_t m_counted;
    QHash<int, QString> m_folders;
};

// An hour click reads neither the listing nor the freshness record again: the record is read
// once and again only when its file is replaced, and the hour marks follow the new one.
TEST_F(KelbrinViewer, HourClicksReadTheRecordOnlyWhenItChanged) {
    const QDate day(2003, 11, 13);
    const QString name = ListingFileName(0, kTokyo, day);
    PutListing(0, kTokyo, day);
    const QByteArray listing = ReadAll(HtmlPath(name));
    // Writes the record for this one listing with the same tag and time on every call, so the
    // changed hours are what differs between two records.
    const auto record = [&](QList<int> changed) {
        FreshnessRecord freshness(Folder());
        freshness.Stored(name, listing, "\"v1\"", std::nullopt, std::move(changed), 1068700000);
        freshness.Save();
    };
    // Written before the window opens, so its first read is over before counting starts and the
    // first click is expected to need none.
    record({21});
    OpenAtTokyo(At(2003, 11, 13, 10));
    SettlePanes();
    // The index reads every listing once at start, on a thread of its own: not a click's read.
    ASSERT_TRUE(QTest::qWaitFor([this] { return IndexCaughtUp(Folder()); }, 20000));
    const QString recordName =
        QStringLiteral("image/") + QString::fromLatin1(kListingFreshnessName);
    const QString listingName = QStringLiteral("html/") + name;
    OpenCounter opens({Folder() + QStringLiteral("/html"), Folder() + QStringLiteral("/image")});
    struct Step {
        const char* what;
        int hourButton;     // Command6 index
        QList<int> changed; // the record's marks written before the click; empty: none written
        int recordOpens;
        QList<int> marked; // hours whose buttons are marked after the click
    };
    const std::array<Step, 4> steps = {{
        {"an hour", 17, {}, 0, {21}},                 // "21"
        {"another hour", 5, {}, 0, {21}},             // "9"
        {"after the record changed", 6, {9}, 1, {9}}, // "10"
        {"the same record again", 17, {}, 0, {9}},
    }};
    for (const Step& step : steps) {
        if (!step.changed.isEmpty()) {
            record(step.changed);
            // Throws away the opens made by writing the record here: the counter sees this
            // process's own work too, and the click would otherwise be charged for it.
            opens.Take();
        }
        Button("Command6", step.hourButton)->click();
        SettlePanes();
        const QMap<QString, int> opened = opens.Take();
        // A file that was not opened is absent from the map, and value then gives 0.
        EXPECT_EQ(opened.value(recordName), step.recordOpens) << step.what;
        EXPECT_EQ(opened.value(listingName), 0) << step.what;
        QList<int> marked;
        // Marks are collected in button order and reported by caption. Button k shows hour (k + 4)
        // % 24, so button 17 gives 21 and button 5 gives 9; an hour after midnight would come
        // after 23 in the list.
        for (int k = 0; k < 24; ++k) {
            if (Button("Command6", k)->property("changedHour").toBool()) {
                marked.append(Button("Command6", k)->text().toInt());
            }
        }
        EXPECT_EQ(marked, step.marked) << step.what;
    }
}

// Both panes show the listing in view, the lower at its hour and the upper at its top, after a
// day, an hour and a region is chosen; a listing new to the panes is read from its file once by
// each, one they show already not at all, and no other listing is read.
TEST_F(KelbrinViewer, BothPanesShowTheListingInViewReadOnceForBoth) {
    constexpr RegionNumber kKanagawa = 9;
    const QDate today(2003, 11, 13);
    const QDate tomorrow = today.addDays(1);
    // Each listing names itself in its title, so a pane showing another reads otherwise.
    const QByteArray fixture = ReadAll(QStringLiteral(DRAVOLIN_FIXTURES "/ui/listing_day.htm"));
    for (const auto& [region, date] :
         {std::pair{kTokyo, today}, std::pair{kTokyo, tomorrow}, std::pair{kKanagawa, today}}) {
        const QString name = ListingFileName(0, region, date);
        QFile file(HtmlPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray title = "<TITLE>" + name.toLatin1() + "</TITLE>";
        // Replaces in a copy, since replace changes the array it is called on and the fixture
        // serves all three files. The file is closed at the end of each round, before the window
        // reads it.
        file.write(QByteArray(fixture).replace("<TITLE>listing</TITLE>", title));
    }
    OpenAtTokyo(At(2003, 11, 13, 10));
    SettlePanes();
    // The index reads every listing once at start, on a thread of its own: not a click's read.
    ASSERT_TRUE(QTest::qWaitFor([this] { return IndexCaughtUp(Folder()); }, 20000));
    OpenCounter reads({Folder() + QStringLiteral("/html")}, IN_ACCESS);

    struct Step {
        const char* what;
        std::function<void()> choose;
        RegionNumber region;
        QDate date;
        int hour;
        int reads; // of the listing in view
    };
    // The steps build on each other. The day button keeps hour 10 and loads a new file into both
    // panes, hence 2 reads. The hour moves within that file, hence 0. The region goes back to the
    // present, 13 November at 10, with a new file and 2 reads; rows count from 0 and regions from
    // 1, so region 9 is row 8. Button 6 is hour 10 again, so nothing is loaded.
    const Step steps[] = {
        {"a day", [this] { Button("Command5", 2)->click(); }, kTokyo, tomorrow, 10, 2},
        {"an hour", [this] { Button("Command6", 17)->click(); }, kTokyo, tomorrow, 21, 0},
        {"a region", [this] { Control<QListWidget>("List2")->setCurrentRow(kKanagawa - 1); },
         kKanagawa, today, 10, 2},
        {"the hour shown again", [this] { Button("Command6", 6)->click(); }, kKanagawa, today, 10,
         0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.choose();
        SettlePanes();
        const QString name = ListingFileName(0, step.region, step.date);
        EXPECT_TRUE(LowerPane()->LocationURL().endsWith(ListingAddressEnd(name, step.hour)))
            << LowerPane()->LocationURL().toStdString();
        // An unreadable scroll position becomes 0 and fails here; for the upper pane below, an
        // empty value differs from 0.0 and fails as well.
        EXPECT_GT(ScrollY(LowerPane()).value_or(0), 0.0);
        EXPECT_TRUE(UpperPane()->isVisible());
        EXPECT_TRUE(UpperPane()->LocationURL().endsWith(QStringLiteral("/html/") + name))
            << UpperPane()->LocationURL().toStdString();
        EXPECT_EQ(ScrollY(UpperPane()), std::optional<double>(0.0));
        for (HtmlView* pane : {LowerPane(), UpperPane()}) {
            // The title comes from the loaded page, so it shows which document is really in the
            // pane even if the address was already changed.
            EXPECT_EQ(Evaluate(pane, QStringLiteral("document.title")).toString(), name);
        }
        const QMap<QString, int> read = reads.Take();
        EXPECT_EQ(read.value(QStringLiteral("html/") + name), step.reads);
        // The sum over the whole folder must equal the reads of the listing in view, so one read
        // of any other listing makes it too large.
        int all = 0;
        for (const int count : read) {
            all += count;
        }
        EXPECT_EQ(all, step.reads) << "another listing read";
    }
}

// No button is clicked, so this covers the first view alone: opening at 21 already has to bring
// the lower pane to its anchor.
TEST_F(KelbrinViewer, LowerPaneScrollsToTheHourAnchor) {
    PutListing(0, kTokyo, QDate(2003, 11, 13));
    OpenAtTokyo(At(2003, 11, 13, 21));
    SettlePanes();
    const std::optional<double> scrolled = ScrollY(LowerPane());
    ASSERT_TRUE(scrolled.has_value());
    EXPECT_GT(*scrolled, 0.0);
    const std::optional<double> upper = ScrollY(UpperPane());
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(*upper, 0.0);
}

TEST_F(KelbrinViewer, SyncHidesTheUpperPaneAwayFromAListingAnchor) {
    PutListing(0, kTokyo, QDate(2003, 11, 13));
    frmKelbrin& window = OpenAtTokyo(At(2003, 11, 13, 10));
    SettlePanes();
    const QString dateShown = LabelText("Label4");
    ASSERT_FALSE(dateShown.isEmpty());

    // Goes to the folder directly on the pane, past the window's own buttons, so the window has to
    // learn of it from the address when it is synchronised.
    LowerPane()->Navigate(Folder() + QStringLiteral("/html/"));
    ASSERT_TRUE(WaitForLoad(LowerPane(), 20000));
    window.SyncAddressAndPanes();
    EXPECT_FALSE(UpperPane()->isVisible());
    EXPECT_FALSE(AddressBox().contains(QStringLiteral("#L")));
    EXPECT_EQ(AddressBox(), LowerPane()->LocationURL());
    // A folder page has no date to show, so the last one stays.
    EXPECT_EQ(LabelText("Label4"), dateShown);
    EXPECT_EQ(UpperPane()->pos(), TwipsRect(120, 1560, 0, 0).topLeft()); // keeps its place
    // and the lower pane takes it: no grey band above a lone pane
    const int bottom = LowerPane()->geometry().bottom();
    EXPECT_EQ(LowerPane()->pos(), TwipsRect(120, 1560, 0, 0).topLeft());

    // The folder view has not lost the listing's date: an hour alone is enough to return to the
    // file of 13 November.
    Button("Command6", 5)->click(); // "9"
    SettlePanes();
    EXPECT_TRUE(UpperPane()->isVisible());
    EXPECT_TRUE(AddressBox().endsWith(
        ListingAddressEnd(ListingFileName(0, kTokyo, QDate(2003, 11, 13)), 9)));
    EXPECT_EQ(LowerPane()->pos(), TwipsRect(120, 2400, 0, 0).topLeft());
    // The bottom edge stays where it was while the pane stood alone. Its top goes from 1560 to
    // 2400 twips, so the pane gives up 840 twips of height and does not slide down.
    EXPECT_EQ(LowerPane()->geometry().bottom(), bottom);
}

TEST_F(KelbrinViewer, DayButtonsAcrossTheTurnOfTheYear) {
    const QDate newYearsEve(2003, 12, 31);
    PutListing(0, kTokyo, newYearsEve);
    PutListing(0, kTokyo, QDate(2004, 1, 1));
    PutListing(0, kTokyo, QDate(2004, 1, 5));
    OpenAtTokyo(At(2003, 12, 31, 20));

    struct DayCase {
        // The captions carry no year, so it is given here, both to build the expected file name
        // and to show that button 2 already belongs to 2004.
        int index;
        const char* caption;
        int year;
        bool enabled;
    };
    // The row is counted from the clock's day and not from the day in view. Button 6 is 31
    // December + 5 days and must still read 01/05 after the loop has opened 1 January.
    const DayCase days[] = {{0, "12/30火", 2003, false}, {1, "12/31水", 2003, true},
                            {2, "01/01木", 2004, true},  {3, "01/02金", 2004, false},
                            {6, "01/05月", 2004, true},  {12, "01/11日", 2004, false}};
    for (const DayCase& day : days) {
        SCOPED_TRACE(day.caption);
        EXPECT_EQ(Button("Command5", day.index)->text(), QString::fromUtf8(day.caption));
        EXPECT_EQ(Button("Command5", day.index)->isEnabled(), day.enabled);
        if (day.enabled) {
            // The button's year is its own, not the year of the day shown.
            Button("Command5", day.index)->click();
            SettlePanes();
            // The first five characters of the caption are month and day, the rest is the weekday:
            // 2004 and "01/05月" give 2004/01/05.
            const QDate date = QDate::fromString(QString::number(day.year) + u'/' +
                                                     QString::fromUtf8(day.caption).left(5),
                                                 QStringLiteral("yyyy/MM/dd"));
            EXPECT_TRUE(
                AddressBox().endsWith(ListingAddressEnd(ListingFileName(0, kTokyo, date), 20)))
                << AddressBox().toStdString();
        }
    }

    // The 1 January button opens the file of its own year, at the hour shown before.
    Button("Command5", 2)->click();
    // The loop ended on 5 January, so this click goes backwards in the row, and hour 20 has lasted
    // through every change of day.
    SettlePanes();
    const QString file = ListingFileName(0, kTokyo, QDate(2004, 1, 1));
    EXPECT_TRUE(AddressBox().endsWith(ListingAddressEnd(file, 20)));
    EXPECT_EQ(LabelText("Label4"), QStringLiteral("2004/01/01"));
    EXPECT_EQ(LabelText("Label6"), QStringLiteral("(木)"));
}

TEST_F(KelbrinViewer, BandChangeKeepsDateAndHourAndRecountsTheDays) {
    const QDate today(2003, 11, 13);
    PutListing(0, kTokyo, today);
    PutListing(0, kTokyo, today.addDays(1));
    PutListing(2, kTokyo, today);
    // Band 2 has today and today + 5, so buttons 1 and 6 must be enabled. Button 2, enabled for
    // band 0, has to go dark, which shows that the days are counted again for the new band.
    PutListing(2, kTokyo, today.addDays(5));
    OpenAtTokyo(At(2003, 11, 13, 10));
    EXPECT_TRUE(Button("Command15", 0)->isChecked()); // marks the band shown

    Button("Command6", 17)->click(); // "21"
    Button("Command15", 2)->click();
    SettlePanes();
    const QString file = ListingFileName(2, kTokyo, today);
    EXPECT_TRUE(AddressBox().endsWith(ListingAddressEnd(file, 21)));
    for (int i = 0; i < kBandButtonCount; ++i) {
        EXPECT_EQ(Button("Command15", i)->isChecked(), i == 2) << i;
        // Bands 1 and 3 have no listing here and can still be chosen.
        EXPECT_TRUE(Button("Command15", i)->isEnabled()) << i;
    }
    for (int i = 0; i < kDayButtonCount; ++i) {
        EXPECT_EQ(Button("Command5", i)->isEnabled(), i == 1 || i == 6) << i;
    }
}

// A file runs from hour 4 to hour 3 of the next morning, so its hour 0 falls on the following
// calendar day: the file of the 13th, the label of the 14th.
TEST_F(KelbrinViewer, HourZeroShowsTheSameFileWithTheNextDate) {
    const QDate today(2003, 11, 13);
    PutListing(0, kTokyo, today);
    OpenAtTokyo(At(2003, 11, 13, 10));
    ASSERT_EQ(Button("Command6", 20)->text(), QStringLiteral("0"));

    Button("Command6", 20)->click();
    SettlePanes();
    const QString file = ListingFileName(0, kTokyo, today);
    EXPECT_TRUE(LowerPane()->LocationURL().endsWith(ListingAddressEnd(file, 0)));
    EXPECT_EQ(LabelText("Label4"), QStringLiteral("2003/11/14"));
    EXPECT_EQ(LabelText("Label6"), QStringLiteral("(金)"));
}

TEST_F(KelbrinViewer, RegionChoiceEndsAtNowWithTheRegionLabels) {
    const QDate today(2003, 11, 13);
    PutListing(0, 1, today);
    OpenAtTokyo(At(2003, 11, 13, 10));
    // Leaves the present hour first. Ending at 11 then proves that a region choice goes to the
    // clock's hour; keeping the place would give 21, and the hour of opening 10.
    Button("Command6", 17)->click();

    m_clock.Set(At(2003, 11, 13, 11));
    Control<QListWidget>("List2")->setCurrentRow(0); // 北海道
    SettlePanes();
    EXPECT_EQ(LabelText("Label1"), QStringLiteral("1"));
    EXPECT_EQ(LabelText("Label2"), QStringLiteral("北海道"));
    EXPECT_TRUE(AddressBox().endsWith(ListingAddressEnd(ListingFileName(0, 1, today), 11)));
    EXPECT_TRUE(Button("Command5", 1)->isEnabled());
    // The days are counted for the new region, which has a listing for today and none for
    // tomorrow.
    EXPECT_FALSE(Button("Command5", 2)->isEnabled());
}

// The dialogs open over the main window, but 設定, which opens first at its own place.
TEST_F(KelbrinViewer, EveryDialogOpensOverTheMainWindow) {
    PutListing(0, kTokyo, QDate(2003, 11, 13));
    frmKelbrin& window = OpenAtTokyo(At(2003, 11, 13, 10));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    window.move(area.topLeft() + QPoint(30, 20));
    QCoreApplication::processEvents();
    for (const char* button : {"Command18", "Command12", "Command3"}) {
        SCOPED_TRACE(button);
        // A start value far beyond the limit below: if no dialog opens, the handler never runs and
        // the distance of 2000 fails the test.
        QPoint off(1000, 1000);
        // Set before the click, because the handler runs during it. It shows the dialog itself and
        // waits, since the frame's size and place can be measured only once the window is on the
        // screen.
        m_dialogs.Then([&](QDialog& dialog) {
            dialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            // Centred over the window where it fits on the screen, else as near as it can be;
            // 設定 first opens at its own place, 4000, 2200 twips from the screen's top left.
            QRect expected(QPoint(), dialog.frameGeometry().size());
            expected.moveCenter(window.frameGeometry().center());
            // The inner maximum keeps the upper limit from falling below the lower one, which
            // clamp requires. With a screen area from 0 to 767 and a dialog 800 high, the limit
            // would be -33; it becomes 0 and the dialog starts at the top edge.
            expected.moveTop(std::clamp(expected.top(), area.top(),
                                        std::max(area.top(), area.bottom() - expected.height())));
            // Compared as a string_view because == on two char pointers compares addresses and not
            // text.
            if (std::string_view(button) == "Command18") {
                expected.moveTopLeft(QGuiApplication::primaryScreen()->geometry().topLeft() +
                                     QPoint(TwipsToPixelsX(4000), TwipsToPixelsY(2200)));
            }
            off = dialog.frameGeometry().topLeft() - expected.topLeft();
            return static_cast<int>(QDialog::Rejected);
        });
        Button(button)->click();
        EXPECT_LE(off.manhattanLength(), 4) << off.x() << "," << off.y(); // centres round
    }
}

struct ReturnCase {
    const char* name;
    const char* button;
    const char* dialog;
    bool deleteTheDayShown; // what the person does in the dialog
    bool keepsThePlace;
};

// The third and fourth rows use the same dialog and differ in whether the listing in view is gone
// afterwards, so the file's existence decides the outcome and not the button.
const ReturnCase kReturns[] = {
    {"settings", "Command18", "frmSet", false, true},
    {"harvest regions", "Command12", "frmSelect", false, true},
    {"deletion of other days", "Command3", "frmKillHtmlFile", false, true},
    {"deletion of the day shown", "Command3", "frmKillHtmlFile", true, false},
};

TEST_F(KelbrinViewer, ReturningFromADialogKeepsTheListingInViewWhileItExists) {
    const QDate today(2003, 11, 13);
    for (const ReturnCase& c : kReturns) {
        SCOPED_TRACE(c.name);
        // Written again in every round, so a case that deletes a listing does not depend on where
        // it stands in the table.
        PutListing(0, kTokyo, today);
        PutListing(0, kTokyo, today.addDays(1));
        OpenAtTokyo(At(2003, 11, 13, 10));
        Button("Command5", 2)->click();  // tomorrow
        Button("Command6", 17)->click(); // 21時
        SettlePanes();
        const QString tomorrow = ListingFileName(0, kTokyo, today.addDays(1));
        ASSERT_TRUE(AddressBox().endsWith(ListingAddressEnd(tomorrow, 21)));

        // Makes the outcomes distinct: a kept place is tomorrow at 21, a return to the present is
        // today at 12, and 10 would be the hour of opening.
        m_clock.Set(At(2003, 11, 13, 12));
        m_dialogs.Then([&](QDialog&) {
            if (c.deleteTheDayShown) {
                // The handler removes the file itself and the dialog still ends as rejected, so
                // the window has to look at the folder again whatever the dialog returns.
                QFile::remove(HtmlPath(tomorrow));
            }
            return static_cast<int>(QDialog::Rejected);
        });
        Button(c.button)->click();
        SettlePanes();
        EXPECT_EQ(m_dialogs.Shown().last(), QString::fromLatin1(c.dialog));
        const QString expected = c.keepsThePlace
                                     ? ListingAddressEnd(tomorrow, 21)
                                     : ListingAddressEnd(ListingFileName(0, kTokyo, today), 12);
        EXPECT_TRUE(AddressBox().endsWith(expected)) << AddressBox().toStdString();
        // The day button follows the file too, and goes dark once tomorrow's listing is gone.
        EXPECT_EQ(Button("Command5", 2)->isEnabled(), !c.deleteTheDayShown);
        EXPECT_TRUE(Button("Command15", 0)->isChecked());
        // Drops this round's window before the next round opens its own with the clock set back to
        // 10.
        m_window.reset();
    }
}

} // namespace
