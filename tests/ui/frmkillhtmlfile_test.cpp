/*
 * Runs the file deletion dialog against a temporary program folder, with a fixed clock and a
 * prompter that records each message and gives a scripted answer. A test first puts files into the
 * html folder, because the dialog lists them as it opens. It then picks an option, sets the answer
 * and presses the delete button. The outcome is read from the prompter's record, the files still
 * present and whether the dialog closed. One parameterised test answers no for each option, and
 * the last test reaches the dialog through the main window's button.
 */
#include "core/catalogue.h"
#include "core/program_context.h"
#include "support/fixed_clock.h"
#include "support/program_folder.h"
#include "support/scripted_prompter.h"
#include "support/test_helpers.h"
#include "ui/form_table.h"
#include "ui/frmkillhtmlfile.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The clock stands on this day, so the option for the day before yesterday reaches up to 11
// November 2003.
const QDate kToday(2003, 11, 13);

// The values are the indices of the Option1 radio buttons, so Choose and the isChecked checks can
// use them directly.
enum Option { kAll = 0, kBeforeYesterday = 1, kUpToDate = 2 };

// The confirmations name what goes and how many files, and ask.
QString Confirmation(const QString& what, int count) {
    // With 全て and 2 the first line reads 全てのファイル（2個）を消去します。 The count is part of the comparison,
    // so a wrong number of files fails the test even when the right ones go.
    return what + QStringLiteral("のファイル（") + QString::number(count) +
           QStringLiteral("個）を消去します。\nよろしいですか？");
}
// The date named is itself included in what goes.
QString Before(QDate date, int count) {
    return Confirmation(ShortDate(date) + QStringLiteral("以前"), count);
}
QString All(int count) {
    return Confirmation(QStringLiteral("全て"), count);
}

// A temporary program folder, a clock on 13 November 2003 and the real dialog over them.
class DeletionDialog : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // The picture lies outside the html folder and carries a date old enough for every option.
        // No deletion may touch it.
        Put(ImagePath(Folder(), QStringLiteral("20031101.gif")));
    }

    bool PicturesKept() const {
        return QFileInfo::exists(ImagePath(Folder(), QStringLiteral("20031101.gif")));
    }

    // Builds and shows the dialog and lets its first activation run.
    frmKillHtmlFile& Open() {
        // A second call in the same test replaces the dialog, and the new one lists the folder
        // afresh. The prompter stays, so its record goes on growing unless ClearShown is called.
        m_dialog =
            std::make_unique<frmKillHtmlFile>(ProgramContext{Folder(), &m_clock}, m_prompter);
        m_dialog->show();
        QCoreApplication::processEvents();
        // Unless the first activation closed it at once.
        if (m_dialog->isVisible()) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
        }
        return *m_dialog;
    }
    QRadioButton* Option1(int index) const {
        return m_dialog->findChild<QRadioButton*>(ControlName("Option1", index));
    }
    QListWidget* List(const char* name) const {
        return m_dialog->findChild<QListWidget*>(QString::fromLatin1(name));
    }
    QPushButton* Button(const char* name) const {
        return m_dialog->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QStringList Texts(const char* list) const {
        QStringList texts;
        for (int row = 0; row < List(list)->count(); ++row) {
            texts.append(List(list)->item(row)->text());
        }
        return texts;
    }
    QList<QDate> Dates() const {
        QList<QDate> dates;
        for (int row = 0; row < List("List1")->count(); ++row) {
            // The date is read from the item's data and not from its text, so order and content
            // can be checked whatever form the date is shown in.
            dates.append(List("List1")->item(row)->data(Qt::UserRole).toDate());
        }
        return dates;
    }
    // A real mouse click runs the option's own handling, as a person's click would; setting the
    // button checked might not.
    void Choose(int option) const { QTest::mouseClick(Option1(option), Qt::LeftButton); }
    void PickDate(QDate date) const {
        const int row = static_cast<int>(Dates().indexOf(date));
        // indexOf gives -1 for a date that is not listed. The ASSERT leaves only this helper, so
        // the calling test goes on with nothing picked.
        ASSERT_GE(row, 0) << date.toString(Qt::ISODate).toStdString();
        List("List1")->item(row)->setSelected(true);
    }
    void Delete() const { QTest::mouseClick(Button("Command1"), Qt::LeftButton); }
    // A closed dialog is only hidden and the object lives on, which is why result() can still be
    // read afterwards.
    bool Closed() const { return !m_dialog->isVisible(); }

    // The dialog is given the address of this clock and the prompter below. Members are destroyed
    // in reverse order, so both must stay declared above m_dialog to outlive it.
    FixedClock m_clock{QDateTime(kToday, QTime(10, 0))};
    ScriptedPrompter m_prompter;
    std::unique_ptr<frmKillHtmlFile> m_dialog;
};

TEST_F(DeletionDialog, OpensOnBeforeYesterdayWithTheDateListHidden) {
    PutAll({ListingFileName(0, 8, kToday)});
    Open();
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("ファイル削除"));
    EXPECT_TRUE(Option1(kBeforeYesterday)->isChecked());
    EXPECT_FALSE(Option1(kAll)->isChecked());
    EXPECT_FALSE(List("List1")->isVisible());
    EXPECT_FALSE(List("List2")->isVisible());
    EXPECT_TRUE(m_prompter.Shown().isEmpty());
    // The option's own handling moved the focus on to the button that acts on it.
    EXPECT_EQ(QApplication::focusWidget(), Button("Command1"));

    Choose(kUpToDate);
    EXPECT_TRUE(List("List1")->isVisible());
    // The row is selected before the list is hidden by another option. The last check shows that
    // the choice survives the change.
    List("List1")->item(0)->setSelected(true);
    Choose(kAll);
    EXPECT_FALSE(List("List1")->isVisible());
    Choose(kUpToDate);
    EXPECT_TRUE(List("List1")->isVisible());
    EXPECT_TRUE(List("List1")->item(0)->isSelected());
}

TEST_F(DeletionDialog, BeforeYesterdayTakesOnlyTheDayBeforeYesterdayAndEarlier) {
    // Yesterday's file is the nearest one that must stay and the file of two days ago the nearest
    // that must go, so a limit off by one day fails either way. Bands and regions are mixed
    // because only the date counts.
    const QStringList kept = {ListingFileName(0, 8, kToday),
                              ListingFileName(1, 8, kToday.addDays(-1)),
                              ListingFileName(3, 47, kToday.addDays(5))};
    const QStringList gone = {ListingFileName(2, 1, kToday.addDays(-2)),
                              ListingFileName(0, 8, kToday.addDays(-30))};
    PutAll(kept + gone);
    Open();
    m_prompter.setNextAnswer(true);
    Delete();
    EXPECT_EQ(m_prompter.Shown(), QStringList({Before(kToday.addDays(-2), 2)}));
    QStringList expected = kept;
    // Present() is compared as a sorted list, so the expected names are sorted too.
    expected.sort();
    EXPECT_EQ(Present(), expected);
    EXPECT_TRUE(PicturesKept());
    EXPECT_TRUE(Closed());
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
}

TEST_F(DeletionDialog, UpToADateTakesThatDateAndEarlierOfEveryBandAndRegion) {
    const QDate picked = kToday.addDays(-3);
    QStringList gone;
    QStringList kept;
    // With four bands and three regions each date has twelve files. Two of the three dates go, so
    // the confirmation must name 24.
    for (BandNumber band = 0; band < kBandCount; ++band) {
        for (const RegionNumber region : {RegionNumber{1}, RegionNumber{8}, RegionNumber{47}}) {
            gone << ListingFileName(band, region, picked)
                 << ListingFileName(band, region, picked.addDays(-1));
            kept << ListingFileName(band, region, picked.addDays(1));
        }
    }
    PutAll(gone + kept);
    Open();
    EXPECT_EQ(Dates(), QList<QDate>({picked.addDays(-1), picked, picked.addDays(1)}))
        << "a date carried by twelve files is listed once";

    Choose(kUpToDate);
    // Without a date the dialog only asks for one: no confirmation appears, nothing is deleted and
    // the dialog stays open.
    Delete(); // nothing picked yet
    EXPECT_EQ(m_prompter.Shown(), QStringList({QStringLiteral("日付を指定してください")}));
    EXPECT_FALSE(Closed());
    EXPECT_EQ(Present().size(), gone.size() + kept.size());

    // The record is emptied so that the next comparison sees the confirmation alone.
    m_prompter.ClearShown();
    PickDate(picked);
    m_prompter.setNextAnswer(true);
    Delete();
    EXPECT_EQ(m_prompter.Shown(), QStringList({Before(picked, static_cast<int>(gone.size()))}));
    kept.sort();
    EXPECT_EQ(Present(), kept);
    EXPECT_TRUE(Closed());
}

TEST_F(DeletionDialog, NothingOldEnoughIsSaidSoAndTheDialogStays) {
    PutAll({ListingFileName(0, 8, kToday), ListingFileName(0, 8, kToday.addDays(-1))});
    Open();
    // The limit is 11 November and the oldest file is from the 12th. The only message is the
    // notice; no confirmation for zero files may appear.
    Delete();
    EXPECT_EQ(m_prompter.Shown(), QStringList({ShortDate(kToday.addDays(-2)) +
                                               QStringLiteral("以前のファイルはありません")}));
    EXPECT_FALSE(Closed());
    EXPECT_EQ(Present().size(), 2);
}

TEST_F(DeletionDialog, DatesAreListedInDateOrderAcrossMonthAndYear) {
    // Under C.UTF-8 the session's own short form is not year first; the order must not depend
    // on the texts.
    const QList<QDate> dates = {QDate(2004, 1, 2),  QDate(2003, 12, 31), QDate(2003, 9, 30),
                                QDate(2003, 10, 1), QDate(2003, 12, 9),  QDate(2003, 12, 10),
                                QDate(2004, 1, 1)};
    // The dates are put out of order, and each has two files in different bands and regions. List1
    // must show seven rows and List2 fourteen.
    for (const QDate date : dates) {
        PutAll({ListingFileName(0, 8, date), ListingFileName(2, 13, date)});
    }
    Open();
    QList<QDate> ordered = dates;
    // QDate compares by calendar day, so the expected order owes nothing to the date format.
    std::sort(ordered.begin(), ordered.end());
    EXPECT_EQ(Dates(), ordered);
    QStringList shown;
    for (const QDate date : ordered) {
        shown.append(ShortDate(date));
    }
    EXPECT_EQ(Texts("List1"), shown);
    EXPECT_EQ(List("List2")->count(), 2 * dates.size());
}

struct NoCase {
    const char* name;
    int option;
    QString prompt;
};

class DeletionDialogNo : public DeletionDialog, public testing::WithParamInterface<NoCase> {};

TEST_P(DeletionDialogNo, DeletesNothingAndKeepsTheDialogAndItsOption) {
    const NoCase& c = GetParam();
    // The second name carries no date. Deleting everything therefore counts 2 files, while both
    // dated options count 1.
    const QStringList names = {ListingFileName(0, 8, kToday.addDays(-5)),
                               QStringLiteral("notes.txt")};
    PutAll(names);
    Open();
    // The dialog opens with this option already chosen, so that case also covers an option nobody
    // clicked.
    if (c.option != kBeforeYesterday) {
        Choose(c.option);
    }
    if (c.option == kUpToDate) {
        PickDate(kToday.addDays(-5));
    }
    m_prompter.setNextAnswer(false);
    Delete();
    EXPECT_EQ(m_prompter.Shown(), QStringList({c.prompt}));
    // The answer no must leave the files, the open dialog and the chosen option as they were, so
    // that the person can choose again.
    EXPECT_EQ(Present().size(), names.size());
    EXPECT_FALSE(Closed());
    EXPECT_TRUE(Option1(c.option)->isChecked());
}

INSTANTIATE_TEST_SUITE_P(
    Options, DeletionDialogNo,
    testing::Values(NoCase{"All", kAll, All(2)},
                    NoCase{"BeforeYesterday", kBeforeYesterday, Before(kToday.addDays(-2), 1)},
                    NoCase{"UpToDate", kUpToDate, Before(kToday.addDays(-5), 1)}),
    RowName());

TEST_F(DeletionDialog, OtherNamesAreListedButGoOnlyWithEverything) {
    // Three of these names contain a run of digits like a date, but none has the exact form of a
    // listing: one has another beginning, one a further suffix and one a digit too many. None may
    // be read as dated.
    const QStringList others = {QStringLiteral("IMG20030101.jpg"),
                                QStringLiteral("10820031110.htm.bak"),
                                QStringLiteral("108200311100.htm"), QStringLiteral("notes.txt")};
    const QString old = ListingFileName(0, 8, QDate(2003, 11, 1));
    PutAll(others + QStringList{old});
    // Not regular files: neither listed nor touched.
    ASSERT_TRUE(QDir(HtmlFolder(Folder())).mkdir(QStringLiteral("10820031102.htm")));
    ASSERT_TRUE(QFile::link(ImagePath(Folder(), QStringLiteral("20031101.gif")),
                            Html(QStringLiteral("10820031103.htm"))));

    for (const int option : {kBeforeYesterday, kUpToDate}) {
        SCOPED_TRACE(option);
        Open();
        QStringList listed = others + QStringList{old};
        listed.sort();
        // List2 shows every regular file, while the date list below takes its single entry from
        // the one proper listing name.
        EXPECT_EQ(Texts("List2"), listed);
        EXPECT_EQ(Dates(), QList<QDate>({QDate(2003, 11, 1)}));
        if (option == kUpToDate) {
            Choose(kUpToDate);
            PickDate(QDate(2003, 11, 1));
        }
        m_prompter.setNextAnswer(true);
        Delete();
        EXPECT_FALSE(QFileInfo::exists(Html(old)));
        for (const QString& name : others) {
            EXPECT_TRUE(QFileInfo::exists(Html(name))) << name.toStdString();
        }
        // The second round needs the old file again, and its dialog reads the folder anew.
        Put(Html(old));
    }

    Open();
    Choose(kAll);
    m_prompter.setNextAnswer(true);
    Delete();
    // The record also holds the messages of the two earlier rounds, so only the last one is
    // compared. Four other names and one listing make 5.
    EXPECT_EQ(m_prompter.Shown().back(), All(5)); // the folder and the link are not listed
    EXPECT_EQ(Present(),
              QStringList({QStringLiteral("10820031102.htm"), QStringLiteral("10820031103.htm")}));
    // The link itself must remain, and the picture it points to is checked below.
    EXPECT_TRUE(QFileInfo(Html(QStringLiteral("10820031103.htm"))).isSymLink());
    EXPECT_TRUE(PicturesKept());
}

TEST_F(DeletionDialog, AFileThatIsGoneOrStuckIsPassedOverAndTheRestGo) {
    bool stuckTried = false;
    for (const int option : {kAll, kBeforeYesterday}) {
        SCOPED_TRACE(option);
        QStringList names;
        for (int day = 1; day <= 5; ++day) {
            // All five days lie before 11 November, so both options cover the same files.
            names.append(ListingFileName(0, 8, QDate(2003, 11, day)));
        }
        PutAll(names);
        Open();
        ASSERT_EQ(List("List2")->count(), names.size());

        // After the dialog listed them: one removed, one a folder with a file in it, one
        // immutable.
        ASSERT_TRUE(QFile::remove(Html(names[1])));
        ASSERT_TRUE(QFile::remove(Html(names[2])));
        ASSERT_TRUE(QDir(HtmlFolder(Folder())).mkdir(names[2]));
        // The inner file shows below whether the deletion went into a folder that took a listed
        // file's name.
        Put(Html(names[2]) + QStringLiteral("/inner.htm"));
        ImmutableFile stuckFile(Html(names[3]));
        // Marking can fail, depending on the file system and the user's rights. The check for the
        // stuck file then drops out, and the rest of the round still runs.
        const bool stuck = stuckFile.Set();
        stuckTried = stuckTried || stuck;

        if (option == kAll) {
            Choose(kAll);
        }
        m_prompter.ClearShown();
        m_prompter.setNextAnswer(true);
        Delete();
        if (stuck) {
            // The mark must be cleared before the clean-up, since the file could not be removed
            // with it in place.
            stuckFile.Clear();
            EXPECT_TRUE(QFileInfo::exists(Html(names[3])));
        }
        // The confirmation is the only message expected.
        EXPECT_EQ(m_prompter.Shown().size(), 1) << "no failure message";
        EXPECT_TRUE(Closed());
        EXPECT_FALSE(QFileInfo::exists(Html(names[0])));
        EXPECT_FALSE(QFileInfo::exists(Html(names[4])));
        EXPECT_TRUE(QFileInfo::exists(Html(names[2]) + QStringLiteral("/inner.htm")));
        // The next round puts a regular file under this same name, so the folder has to go first.
        ASSERT_TRUE(QDir(Html(names[2])).removeRecursively());
        QFile::remove(Html(names[3]));
    }
    // The skip comes after both rounds, so all the other checks have run by then. It is reported
    // only if the file could be marked in neither round.
    if (!stuckTried) {
        GTEST_SKIP() << "this file system or user cannot mark a file immutable; the file that "
                        "cannot be deleted was not tried";
    }
}

TEST_F(DeletionDialog, NothingToDeleteSaysSoAndCloses) {
    struct Case {
        const char* name;
        bool makeFolder;
    };
    // A missing folder has to behave just like one that holds nothing to delete.
    for (const Case& c : {Case{"empty folder", true}, Case{"no folder", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(HtmlFolder(Folder())).removeRecursively());
        if (c.makeFolder) {
            ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("html")));
            // Only entries that are not regular files.
            ASSERT_TRUE(QDir(HtmlFolder(Folder())).mkdir(QStringLiteral("10820031101.htm")));
            ASSERT_TRUE(QFile::link(ImagePath(Folder(), QStringLiteral("20031101.gif")),
                                    Html(QStringLiteral("10820031102.htm"))));
        }
        m_prompter.ClearShown();
        Open();
        EXPECT_EQ(m_prompter.Shown(),
                  QStringList({QStringLiteral("削除するファイルがありません")}));
        // Nobody presses a button here: the dialog gives its message while opening and closes
        // itself, which is why Open() waits only for a dialog that is still visible.
        EXPECT_TRUE(Closed());
        EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    }
}

TEST_F(DeletionDialog, CancelClosesWithoutDeleting) {
    PutAll({ListingFileName(0, 8, QDate(2003, 11, 1))});
    Open();
    QTest::mouseClick(Button("Command2"), Qt::LeftButton);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Present().size(), 1);
    EXPECT_TRUE(m_prompter.Shown().isEmpty());
}

class DeletionButton : public WindowFixture {};

TEST_F(DeletionButton, OpensTheDialogOnTheStore) {
    StorePast("place", 8);
    PutListing(0, 8, QDate(2003, 11, 1));
    PutListing(0, 8, QDate(2003, 11, 13));
    OpenAndShow();
    QStringList listed;
    // The handler must be queued before the click. It copies the names while the dialog exists,
    // and they are compared after it has closed.
    m_dialogs.Then([&listed](QDialog& dialog) {
        auto* list2 = dialog.findChild<QListWidget*>(QStringLiteral("List2"));
        // Without a List2 the loop does not run and listed stays empty, so the comparison below
        // fails instead of crashing.
        for (int row = 0; list2 != nullptr && row < list2->count(); ++row) {
            listed.append(list2->item(row)->text());
        }
        return int{QDialog::Rejected};
    });
    QTest::mouseClick(Button("Command3"), Qt::LeftButton);
    EXPECT_EQ(m_dialogs.Shown(), QStringList({QStringLiteral("frmKillHtmlFile")}));
    EXPECT_EQ(listed,
              QStringList({QStringLiteral("10820031101.htm"), QStringLiteral("10820031113.htm")}));
    SettlePanes();
    // After the return the main window still shows the listing of the 13th. The check stops at the
    // start of the anchor and leaves the hour open.
    EXPECT_TRUE(AddressBox().contains(QStringLiteral("/html/10820031113.htm#L")))
        << AddressBox().toStdString();
}

} // namespace
