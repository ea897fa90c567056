/*
 * Checks how BrowseForFolder turns a request into a dialog call and the dialog's answer into a
 * path. A test scripts the fake dialog where it needs an answer, calls the picker, then reads the
 * returned path, the recorded request or the messages given to the prompter. Paths are tidied in
 * both directions: the folder handed in loses a trailing separator before the dialog sees it, and
 * the folder chosen loses it before the caller does, the root excepted. An error is shown to the
 * user, a cancel is not.
 */
#include "store/modsfolder.h"
#include "support/scripted_folder_dialog.h"
#include "support/scripted_prompter.h"
#include "support/test_helpers.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

struct AnswerCase {
    const char* name;
    const char* answer; // nullptr: the person cancels
    const char* result;
};

class BrowseForFolderAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(BrowseForFolderAnswer, RootKeepsItsSeparatorOtherFoldersHaveNone) {
    const AnswerCase& c = GetParam();
    ScriptedFolderDialog dialog;
    ScriptedPrompter prompter;
    // With nothing scripted the fake dialog stands for a cancel, whose expected result is "":
    // QString compares a null and an empty string as equal.
    if (c.answer != nullptr) {
        dialog.setNextDirectory(QString::fromUtf8(c.answer));
    }
    modSFolder picker(dialog, prompter);

    EXPECT_EQ(picker.BrowseForFolder(QStringLiteral("prompt"), nullptr, QString(),
                                     kBrowseFileSystemFoldersOnly, QStringLiteral("/media")),
              QString::fromUtf8(c.result));
    EXPECT_TRUE(prompter.Shown().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BrowseForFolderAnswer,
    testing::Values(AnswerCase{"Folder", "/media/usb/backup", "/media/usb/backup"},
                    AnswerCase{"FolderWithSeparator", "/media/usb/backup/", "/media/usb/backup"},
                    AnswerCase{"Root", "/", "/"},
                    AnswerCase{"JapaneseName", "/media/usb/番組", "/media/usb/番組"},
                    AnswerCase{"Cancel", nullptr, ""}),
    RowName());

TEST(BrowseForFolder, PassesTheRequestThrough) {
    ScriptedFolderDialog dialog;
    ScriptedPrompter prompter;
    // Used for its address alone, to see that the same owner reaches the dialog.
    QObject owner;
    modSFolder picker(dialog, prompter);
    dialog.setNextDirectory(QStringLiteral("/media"));

    picker.BrowseForFolder(QStringLiteral("一行目\r\n二行目"), &owner, QStringLiteral("/media"),
                           kBrowseFileSystemFoldersOnly, QStringLiteral("/media/usb"));

    // Stops here if nothing was recorded, as front() on an empty list is undefined.
    ASSERT_EQ(dialog.Requests().size(), 1);
    const FolderRequest& request = dialog.Requests().front();
    EXPECT_EQ(request.prompt, QStringLiteral("一行目\r\n二行目"));
    EXPECT_EQ(request.owner, &owner);
    EXPECT_EQ(request.root, QStringLiteral("/media"));
    EXPECT_EQ(request.flags, kBrowseFileSystemFoldersOnly);
    EXPECT_EQ(request.initialFolder, QStringLiteral("/media/usb"));
}

// The dialog opens with the remembered folder selected only when it names it without a trailing
// separator.
TEST(BrowseForFolder, TheInitialFolderHasNoTrailingSeparator) {
    // Doubled separators inside the path collapse too. "/" must stay as it is, since without its
    // separator nothing would be left, and an empty value stays empty.
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("/media/usb/backup/"), QStringLiteral("/media/usb/backup")},
        {QStringLiteral("/media/usb//backup"), QStringLiteral("/media/usb/backup")},
        {QStringLiteral("/media/usb"), QStringLiteral("/media/usb")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QString(), QString()},
    };
    for (const auto& [remembered, opened] : rows) {
        // Fresh fakes for each row keep the request count at one.
        ScriptedFolderDialog dialog;
        ScriptedPrompter prompter;
        modSFolder picker(dialog, prompter);
        picker.BrowseForFolder(QStringLiteral("p"), nullptr, QString(),
                               kBrowseFileSystemFoldersOnly, remembered);
        ASSERT_EQ(dialog.Requests().size(), 1);
        EXPECT_EQ(dialog.Requests().front().initialFolder, opened) << remembered.toStdString();
    }
}

TEST(BrowseForFolder, AnErrorShowsItsDescriptionAsCriticalAndAnswersEmpty) {
    ScriptedFolderDialog dialog;
    ScriptedPrompter prompter;
    modSFolder picker(dialog, prompter);
    dialog.setNextError(QStringLiteral("表示できません"));

    EXPECT_EQ(picker.BrowseForFolder(QStringLiteral("prompt"), nullptr, QString(),
                                     kBrowseFileSystemFoldersOnly, QString()),
              QString());
    EXPECT_EQ(prompter.ShownCritical(), QStringList{QStringLiteral("表示できません")});
}

} // namespace
