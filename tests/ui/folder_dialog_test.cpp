// Qt's folder dialog behind the folder picker, shown offscreen; the person's clicks are the
// dialog's own buttons.
#include "platform/gui/folder_dialog.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Seen {
    QString prompt;
    bool promptAboveTree = false;
    QRect frame;
    QStringList selected;
    bool foldersOnly = false;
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
    QTimer::singleShot(0, [&seen, &act] {
        auto* frame = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(frame, nullptr);
        auto* prompt = frame->findChild<QLabel*>(QStringLiteral("Prompt"));
        auto* folders = frame->findChild<QFileDialog*>();
        ASSERT_NE(prompt, nullptr);
        ASSERT_NE(folders, nullptr);
        seen.prompt = prompt->text();
        seen.promptAboveTree = prompt->geometry().bottom() < folders->geometry().top();
        seen.frame = frame->frameGeometry();
        seen.selected = folders->selectedFiles();
        seen.foldersOnly = folders->fileMode() == QFileDialog::Directory &&
                           folders->testOption(QFileDialog::ShowDirsOnly);
        act(*folders);
    });
    QtFolderDialog dialog;
    return dialog.Choose(request);
}

class QtFolderDialogTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("backup/Kelbrin")));
    }
    QString Backup() const { return m_folder.path() + QStringLiteral("/backup"); }

    QTemporaryDir m_folder;
};

// Centred on the screen, not on its owner.
TEST_F(QtFolderDialogTest, OpensCentredWithThePromptAboveAndTheInitialFolderSelected) {
    QWidget owner;
    owner.setGeometry(0, 0, 120, 90);
    owner.show();
    Seen seen;
    const FolderAnswer answer =
        ChooseWhile({QStringLiteral("一行目\r\n(オプション=圧縮なし)"), &owner, QString(),
                     kBrowseFileSystemFoldersOnly, Backup()},
                    seen, [](QFileDialog& folders) { Press(folders, QDialogButtonBox::Open); });

    EXPECT_EQ(seen.prompt, QStringLiteral("一行目\n(オプション=圧縮なし)"));
    EXPECT_TRUE(seen.promptAboveTree);
    EXPECT_TRUE(seen.foldersOnly);
    EXPECT_EQ(seen.selected, QStringList{Backup()});
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(seen.frame.x(), screen.width() / 2 - seen.frame.width() / 2);
    EXPECT_EQ(seen.frame.y(), screen.height() / 2 - seen.frame.height() / 2);
    EXPECT_EQ(answer.path, Backup());
    EXPECT_TRUE(answer.error.isEmpty());
}

TEST_F(QtFolderDialogTest, CancelAnswersNothing) {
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
            folders.setDirectory(kelbrin);
            folders.selectFile(kelbrin);
            Press(folders, QDialogButtonBox::Open);
        });
    EXPECT_EQ(answer.path, kelbrin);
}

} // namespace
