// The results page's calendars: its programmes saved through a save dialog that remembers its
// folder, and a watch word followed in the watch words' calendar.
#include "index/results_page.h"
#include "ui/index_probe.h"
#include "ui/window_fixture.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Drives the window from a search to a saved calendar: Search brings a results page into the lower
// pane, ClickLink presses a link in it, and Events and Export read back what was written to the
// calendar file and to the settings. The save dialog's answers are set in m_saves before the click
// that needs them, and messages are collected in m_prompter. The clock, settings and listings have
// to be in place before the window opens, and the index has to catch up before the first search.
class KelbrinCalendar : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The store written by hand for the exports: VHF of 東京 on 5 and 6 January 2027.
        m_clock.Set(At(2027, 1, 5, 10));
        StorePast("place", 8);
        StorePast("windowstate", 0);
        QDirIterator files(QStringLiteral(DRAVOLIN_FIXTURES "/export/html"), QDir::Files);
        while (files.hasNext()) {
            const QString from = files.next();
            // QFile::copy does not overwrite, so this also fails if a listing of that name is
            // already there.
            ASSERT_TRUE(QFile::copy(from, HtmlPath(QFileInfo(from).fileName())));
        }
        OpenAndSettle();
        ASSERT_TRUE(QTest::qWaitFor([this] { return IndexCaughtUp(Folder()); }, 20000));
        SettlePanes();
    }

    void Search(const QString& text) {
        auto* box = Control<QLineEdit>("Text1");
        box->setFocus();
        box->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
        // Two waits, because PageBytes reads the file behind the address and can succeed before
        // the pane has loaded it, while ClickLink needs the loaded document. The first wait tells
        // of a new page only if no results page was shown before.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !PageBytes().isEmpty(); }, 20000));
        ASSERT_TRUE(WaitForLoad(LowerPane(), 20000));
    }

    QByteArray PageBytes() {
        const QUrl shown(LowerPane()->LocationURL());
        // Empty for any other page, which the callers' polls take as "not there yet".
        return IsResultsPageName(shown.fileName()) ? ReadAll(shown.toLocalFile()) : QByteArray();
    }

    // A real click on the first link whose address holds the text.
    void ClickLink(const QString& hrefPart) {
        // The script gives a point 3 px inside the link's left edge at half its height, after
        // scrolling it into view: a box at left 40, top 100, height 20 gives (43, 110). Without a
        // matching link it gives null, which becomes an empty list and fails the size check.
        const QVariantList xy =
            Evaluate(LowerPane(),
                     QStringLiteral("(() => { const a = [...document.querySelectorAll('a')].find("
                                    "x => x.getAttribute('href').includes('%1')); if (!a) return "
                                    "null; a.scrollIntoView(); const r = a.getBoundingClientRect();"
                                    " return [r.left + 3, r.top + r.height / 2]; })()")
                         .arg(hrefPart))
                .toList();
        ASSERT_EQ(xy.size(), 2) << hrefPart.toStdString();
        QWidget* target = LowerPane();
        // The pane hands its focus on to an inner widget; the click has to go to the last one in
        // that chain, which takes the input.
        while (target->focusProxy() != nullptr) {
            target = target->focusProxy();
        }
        QTest::mouseClick(target, Qt::LeftButton, {},
                          QPoint(int(xy[0].toDouble()), int(xy[1].toDouble())));
    }

    // The events as python3-icalendar reads them: summary, alarm seconds (0: none).
    static QList<std::pair<QString, int>> Events(const QString& path) {
        QProcess read;
        read.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(DRAVOLIN_FIXTURES "/guide/calendar_events.py"), path});
        // EXPECT, since ASSERT cannot be used in a function that returns a value. If the script
        // prints no valid JSON the list is empty, and the caller's comparison fails as well.
        EXPECT_TRUE(read.waitForFinished(60000));
        EXPECT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
        QList<std::pair<QString, int>> events;
        const QJsonArray array = QJsonDocument::fromJson(read.readAllStandardOutput())
                                     .object()
                                     .value(u"events")
                                     .toArray();
        for (const QJsonValue& value : array) {
            const QJsonObject event = value.toObject();
            const QJsonArray alarms = event.value(u"alarms").toArray();
            // Only the first alarm counts: an event with alarms [{"seconds": -300}] becomes
            // (summary, -300).
            events.append({event.value(u"summary").toString(),
                           alarms.isEmpty() ? 0 : alarms[0].toObject().value(u"seconds").toInt()});
        }
        return events;
    }

    QString Export(const char* key) const {
        return m_ini.ReadIniText(QStringLiteral("Export"), QString::fromLatin1(key), QString());
    }

    QTemporaryDir m_calendars;
};

TEST_F(KelbrinCalendar, TheResultsPageIsSavedAsACalendarWhereTheDialogLastSaved) {
    const QString first = m_calendars.filePath(QStringLiteral("movies.ics"));
    m_saves.setNextFile(first);
    Search(Text("映画"));
    ClickLink(QStringLiteral("ics="));
    // The message tells of the finished save, so the file is read only after it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_prompter.Shown().isEmpty(); }, 20000));
    EXPECT_EQ(m_prompter.Shown().constFirst(),
              Text("1 件の番組をカレンダーに保存しました。\n") + first);
    EXPECT_EQ(Events(first), (QList<std::pair<QString, int>>{{Text("朝の映画「ソフト表示」"), 0}}));
    ASSERT_EQ(m_saves.Requests().size(), 1);
    EXPECT_EQ(m_saves.Requests()[0].fileName, Text("映画.ics"));
    // The folder alone is remembered, without the file name.
    EXPECT_EQ(Export("savedir"), m_calendars.path());

    // The next save opens where this one went; a cancel writes nothing.
    m_saves.setNextCancel();
    ClickLink(QStringLiteral("ics="));
    // A cancel leaves neither message nor file to wait for, so the second request is the sign that
    // the click arrived. The message count and folder listing below must then be unchanged.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_saves.Requests().size() == 2; }, 20000));
    EXPECT_EQ(m_saves.Requests()[1].folder, m_calendars.path());
    EXPECT_EQ(m_prompter.Shown().size(), 1);
    EXPECT_EQ(QDir(m_calendars.path()).entryList(QDir::Files), QStringList{"movies.ics"});
}

TEST_F(KelbrinCalendar, AWatchWordIsFollowedInTheWatchCalendarWithReminders) {
    Search(Text("ニュース"));
    ClickLink(QStringLiteral("watch="));
    ASSERT_TRUE(QTest::qWaitFor([this] { return PageBytes().contains("follow="); }, 10000));
    ASSERT_TRUE(WaitForLoad(LowerPane(), 20000));
    const QString calendar = m_calendars.filePath(QStringLiteral("watch.ics"));
    m_saves.setNextFile(calendar);
    ClickLink(QStringLiteral("follow="));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(calendar); }, 20000));
    // Here the whole file path is kept, unlike savedir.
    EXPECT_EQ(Export("watch-ics"), calendar);
    // -300 seconds is 5 minutes before the start. The lists compare in order, so the events must
    // also come in this sequence.
    EXPECT_EQ(Events(calendar), (QList<std::pair<QString, int>>{{Text("ニュース・気象情報"), -300},
                                                                {Text("朝のニュース"), -300}}));
    // Followed now: the page offers it no more.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return !PageBytes().isEmpty() && !PageBytes().contains("follow="); }, 10000));
    // Following a word writes its calendar without a message, unlike saving the results page.
    EXPECT_TRUE(m_prompter.Shown().isEmpty());
}

} // namespace
