// Run with TZ=UTC: 現在, the day buttons and the folder view follow Japan's clock, not the
// machine's.
#include "ui/window_fixture.h"

#include <QDir>
#include <QTimeZone>
#include <QUrl>

namespace {

// Moves a settable clock through three UTC instants with one window left open, and checks after
// each that the current-listing button opens the right file at the right hour and that the first
// day button carries the right date. The instants straddle Japan's midnight and the 4時 start of a
// broadcast day, which shift the two results separately.
constexpr RegionNumber kTokyo = 8;

class KelbrinJapanTime : public WindowFixture {};

TEST_F(KelbrinJapanTime, GoToNowAndTheDayButtonsFollowJapanOnAMachineOnUtc) {
    // On a machine already set to Japan's time, code that read the local clock would pass
    // unnoticed.
    ASSERT_EQ(QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTimeUtc()), 0)
        << "this test is meant to run with TZ=UTC";
    struct Case {
        const char* name;
        QDateTime utc;
        QDate fileDate;             // the broadcast day shown
        int hour;                   // Japan's
        const char* firstDayButton; // Command5(0): Japan's yesterday
    };
    const QTimeZone utc = QTimeZone::utc();
    // In the second case Japan has 03:59 on 11/13: the file is still 11/12's, while the button's
    // yesterday counts calendar days from 11/13.
    const Case cases[] = {
        {"20:00 UTC is 05:00 of the next day in Japan",
         QDateTime(QDate(2003, 11, 12), QTime(20, 0), utc), QDate(2003, 11, 13), 5, "11/12"},
        {"18:59 UTC is 03:59, still the day before's broadcast",
         QDateTime(QDate(2003, 11, 12), QTime(18, 59), utc), QDate(2003, 11, 12), 3, "11/12"},
        {"14:00 UTC is 23:00 of the same day", QDateTime(QDate(2003, 11, 12), QTime(14, 0), utc),
         QDate(2003, 11, 12), 23, "11/11"},
    };
    for (const QDate date : {QDate(2003, 11, 11), QDate(2003, 11, 12), QDate(2003, 11, 13)}) {
        PutListing(0, kTokyo, date);
    }
    StorePast("place", kTokyo);
    StorePast("windowstate", 0);
    m_clock.Set(cases[0].utc);
    frmKelbrin& window = OpenAndShow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_clock.Set(c.utc);
        window.RefreshDayButtons(m_clock.Today());
        Button("Command14")->click();
        SettlePanes();
        EXPECT_TRUE(AddressBox().endsWith(
            ListingAddressEnd(ListingFileName(0, kTokyo, c.fileDate), c.hour)))
            << AddressBox().toStdString();
        EXPECT_TRUE(Button("Command5", 0)->text().startsWith(QString::fromLatin1(c.firstDayButton)))
            << Button("Command5", 0)->text().toStdString();
    }
}

// The folder view (F) is our own listing of html/: times in Japan's zone on a machine on UTC,
// every name plain text and a link to itself inside the folder (a name with markup, spaces, "#"
// and "?" included), hidden temporaries left out.
TEST_F(KelbrinJapanTime, TheFolderViewShowsTimesInJapanOnAMachineOnUtc) {
    ASSERT_EQ(QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTimeUtc()), 0)
        << "this test is meant to run with TZ=UTC";
    const QDate date(2003, 11, 13);
    PutListing(0, kTokyo, date);
    const QString html = Folder() + QStringLiteral("/html/");
    const QString odd = QStringLiteral("<b>x<i> & y#1?.htm");
    for (const QString& name : {odd, QStringLiteral(".dravolin-tmp-1")}) {
        QFile file(html + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write("<title>odd</title>odd");
    }
    ASSERT_TRUE(QDir(html).mkdir(QStringLiteral("sub")));
    QFile listing(html + ListingFileName(0, kTokyo, date));
    ASSERT_TRUE(listing.open(QIODevice::ReadWrite));
    ASSERT_TRUE(listing.setFileTime(QDateTime(date, QTime(1, 2, 3), QTimeZone::utc()),
                                    QFileDevice::FileModificationTime));
    listing.close();
    StorePast("place", kTokyo);
    StorePast("windowstate", 0);
    m_clock.Set(QDateTime(date, QTime(1, 0), QTimeZone::utc()));
    OpenAndShow();
    SettlePanes();

    Button("Command13", 2)->click(); // F
    SettlePanes();
    const QString folderUrl = QUrl::fromLocalFile(html).toString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return WaitForLoad(LowerPane(), 0) && LowerPane()->LocationURL() == folderUrl; },
        20000))
        << LowerPane()->LocationURL().toStdString();
    const QString text =
        Evaluate(LowerPane(), QStringLiteral("document.body.innerText")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("2003/11/13 10:02:03"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("01:02:03")));
    EXPECT_TRUE(text.contains(odd)) << "shown as text";
    EXPECT_FALSE(text.contains(QStringLiteral("dravolin-tmp")));
    EXPECT_EQ(
        Evaluate(LowerPane(), QStringLiteral("document.querySelectorAll('b').length")).toInt(), 0);
    EXPECT_EQ(Evaluate(LowerPane(), QStringLiteral("document.scripts.length")).toInt(), 0);
    // Every link is one name inside the folder: a file, or a folder with its "/".
    const QStringList links =
        Evaluate(LowerPane(),
                 QStringLiteral("Array.from(document.links).map(function (a) {"
                                " return decodeURIComponent(a.pathname); }).join('\\n')"))
            .toString()
            .split(u'\n');
    // Folders first, then by name's bytes.
    const QStringList expected = {html + QStringLiteral("sub/"),
                                  html + ListingFileName(0, kTokyo, date), html + odd};
    EXPECT_EQ(QStringList(links).replaceInStrings(QStringLiteral("dravolin:"), QString()),
              expected);

    // The odd name opens as the file it names.
    Evaluate(LowerPane(), QStringLiteral("Array.from(document.links).find(function (a) {"
                                         " return a.textContent.indexOf('y#1') >= 0; }).click()"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QUrl(LowerPane()->LocationURL()).toLocalFile() == html + odd; }, 20000))
        << LowerPane()->LocationURL().toStdString();
}

} // namespace
