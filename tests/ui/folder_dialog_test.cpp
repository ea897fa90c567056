// Qt's folder dialog behind the folder picker, shown offscreen; the person's clicks are the
// dialog's own buttons.
#include "core/clock.h"
#include "platform/gui/folder_dialog.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// ChooseWhile fills this while the dialog is up, and the tests compare it after Choose has
// returned, so no assertion has to touch a widget of the closed dialog. The defaults stay if the
// look stops at a missing widget.
struct Seen {
    QString prompt;
    bool promptAboveTree = false;
    QRect frame;
    QStringList selected;
    bool foldersOnly = false;
    QString title;
};

// The dialog's own buttons, as a person presses them.
void Press(QFileDialog& folders, QDialogButtonBox::StandardButton which) {
    auto* buttons = folders.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(which), nullptr);
    buttons->button(which)->click();
}

// Runs the dialog and, once it is up, looks at it and leaves it as act says.
FolderAnswer ChooseWhile(const FolderRequest& request, Seen& seen,
                         const std::function<void(QFileDialog&)>& act) {
    // Choose returns only once the dialog is closed, so the look has to be queued before the call;
    // the zero timer fires when the dialog's event loop runs. That also keeps the captured
    // references alive. act must close the dialog, or Choose goes on waiting.
    QTimer::singleShot(0, [&seen, &act] {
        auto* frame = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(frame, nullptr);
        auto* prompt = frame->findChild<QLabel*>(QStringLiteral("Prompt"));
        auto* folders = frame->findChild<QFileDialog*>();
        ASSERT_NE(prompt, nullptr);
        ASSERT_NE(folders, nullptr);
        seen.prompt = prompt->text();
        // geometry() is relative to the parent, so the two edges compare only while the label and
        // the file dialog share one parent.
        seen.promptAboveTree = prompt->geometry().bottom() < folders->geometry().top();
        seen.frame = frame->frameGeometry();
        seen.title = frame->windowTitle();
        seen.selected = folders->selectedFiles();
        seen.foldersOnly = folders->fileMode() == QFileDialog::Directory &&
                           folders->testOption(QFileDialog::ShowDirsOnly);
        // Last on purpose: act presses a button or moves to another folder, and seen must hold the
        // state the dialog opened with.
        act(*folders);
    });
    QtFolderDialog dialog;
    return dialog.Choose(request);
}

class QtFolderDialogTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        // mkpath makes both levels at once: backup, where most of the dialogs open, and Kelbrin as
        // its one subfolder.
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("backup/Kelbrin")));
    }
    QString Backup() const { return m_folder.path() + QStringLiteral("/backup"); }

    QTemporaryDir m_folder;
};

// Centred over its owner, as every dialog of the window is.
TEST_F(QtFolderDialogTest, OpensCentredWithThePromptAboveAndTheInitialFolderSelected) {
    QWidget owner;
    // Only the left and top edges move, which puts the owner's centre 15 px right of and 10 px
    // below that of the available area. A dialog centred on the screen instead of its owner would
    // miss the position expected below.
    owner.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(30, 20, 0, 0));
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    Seen seen;
    const FolderAnswer answer =
        ChooseWhile({QStringLiteral("一行目\r\n(オプション=圧縮なし)"), &owner, QString(),
                     kBrowseFileSystemFoldersOnly, Backup()},
                    seen, [](QFileDialog& folders) { Press(folders, QDialogButtonBox::Open); });

    // The CR LF of the request reaches the label as a single LF.
    EXPECT_EQ(seen.prompt, QStringLiteral("一行目\n(オプション=圧縮なし)"));
    EXPECT_TRUE(seen.promptAboveTree);
    EXPECT_TRUE(seen.foldersOnly);
    EXPECT_EQ(seen.selected, QStringList{Backup()});
    const QRect over = owner.frameGeometry();
    // Each width is halved on its own, and the rounding matters: an owner 770 wide at x 30 and a
    // dialog 501 wide give 30 + 385 - 250 = 165, while halving the difference would give 30 + 134
    // = 164.
    EXPECT_EQ(seen.frame.x(), over.x() + over.width() / 2 - seen.frame.width() / 2);
    EXPECT_EQ(seen.frame.y(), over.y() + over.height() / 2 - seen.frame.height() / 2);
    EXPECT_EQ(seen.title, QStringLiteral("Dravolin"));
    EXPECT_EQ(answer.path, Backup());
    EXPECT_TRUE(answer.error.isEmpty());
}

// The session runs under C.UTF-8: Qt's own texts would read "Folder" and an English date. The
// time is Japan's whatever zone the machine keeps.
TEST_F(QtFolderDialogTest, TypeAndDateColumnsReadJapanese) {
    const QString kelbrin = Backup() + QStringLiteral("/Kelbrin");
    // Built in Japan's zone and stored as seconds since the epoch, so the file time is one instant
    // whatever the machine's zone. The column has to turn it back into 13:36; its seconds are not
    // shown.
    const QDateTime modified(QDate(2026, 12, 21), QTime(13, 36, 13), JapanTimeZone());
    const timespec times[2] = {{modified.toSecsSinceEpoch(), 0}, {modified.toSecsSinceEpoch(), 0}};
    // The pair is access time, then modification time. Nothing may be created inside Kelbrin after
    // this, since a new entry would renew the folder's modification time.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(kelbrin).constData(), times, 0), 0);
    QString type;
    QString date;
    QString cut; // the cells a column cuts
    Seen seen;
    ChooseWhile(
        {QStringLiteral("prompt"), nullptr, QString(), kBrowseFileSystemFoldersOnly, kelbrin}, seen,
        [&](QFileDialog& folders) {
            auto* list = folders.findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(list, nullptr);
            QAbstractItemModel* model = list->model();
            // Looked up anew at each use, because the file system model fills in the background
            // and a row number may shift as entries arrive. -1 means the folder is not listed yet.
            const auto row = [&]() -> int {
                for (int r = 0; r < model->rowCount(list->rootIndex()); ++r) {
                    if (model->index(r, 0, list->rootIndex()).data().toString() ==
                        QStringLiteral("Kelbrin")) {
                        return r;
                    }
                }
                return -1;
            };
            ASSERT_TRUE(QTest::qWaitFor([&] { return row() >= 0; }, 10000));
            type = model->index(row(), 2, list->rootIndex()).data().toString();
            date = model->index(row(), 3, list->rootIndex()).data().toString();
            // Each column as wide as its cell asks to be drawn whole, margins included.
            for (const int column : {2, 3}) {
                const QModelIndex cell = model->index(row(), column, list->rootIndex());
                QStyleOptionViewItem option;
                option.initFrom(list);
                const int wanted = list->itemDelegateForIndex(cell)->sizeHint(option, cell).width();
                // Narrow cells are collected, not asserted here: the dialog still gets its Cancel
                // below, and one failure names both columns with their actual and wanted widths.
                if (list->columnWidth(column) < wanted) {
                    cut += QStringLiteral("%1 in %2 of %3 px; ")
                               .arg(cell.data().toString())
                               .arg(list->columnWidth(column))
                               .arg(wanted);
                }
            }
            Press(folders, QDialogButtonBox::Cancel);
        });
    EXPECT_EQ(type, QStringLiteral("フォルダー"));
    EXPECT_TRUE(cut.isEmpty()) << "cut: " << cut.toStdString();
    EXPECT_EQ(date, QStringLiteral("2026/12/21 13:36"));
}

TEST_F(QtFolderDialogTest, CancelAnswersNothing) {
    // With Backup() a folder is already selected when Cancel is pressed, so the empty path shows
    // that the selection is dropped. The empty string covers a request without an initial folder.
    // In both cases a cancel is not reported as an error.
    for (const QString& initial : {Backup(), QString()}) {
        Seen seen;
        const FolderAnswer answer = ChooseWhile(
            {QStringLiteral("prompt"), nullptr, QString(), kBrowseFileSystemFoldersOnly, initial},
            seen, [](QFileDialog& folders) { Press(folders, QDialogButtonBox::Cancel); });
        EXPECT_TRUE(answer.path.isEmpty());
        EXPECT_TRUE(answer.error.isEmpty());
    }
}

TEST_F(QtFolderDialogTest, AnotherFolderCanBeChosen) {
    const QString kelbrin = Backup() + QStringLiteral("/Kelbrin");
    Seen seen;
    const FolderAnswer answer = ChooseWhile(
        {QStringLiteral("prompt"), nullptr, QString(), kBrowseFileSystemFoldersOnly, Backup()},
        seen, [&kelbrin](QFileDialog& folders) {
            // The dialog opens on backup and is moved to its subfolder, so an answer that merely
            // repeated the requested folder would fail.
            folders.setDirectory(kelbrin);
            folders.selectFile(kelbrin);
            Press(folders, QDialogButtonBox::Open);
        });
    EXPECT_EQ(answer.path, kelbrin);
}

} // namespace
