#pragma once

#include "platform/folder_dialog.h"

#include <QString>
#include <cstdint>

class MessagePrompter;
class QObject;

// The folder picker of export and import: a prompt and a remembered folder in, a folder out.
class modSFolder final {
public:
    modSFolder(FolderDialog& dialog, MessagePrompter& prompter)
        : m_dialog(dialog), m_prompter(prompter) {}

    // The chosen folder's path: a root keeps its trailing separator, other folders have none.
    // Empty text on a cancel, and after an error, whose description is shown first.
    QString BrowseForFolder(const QString& prompt, QObject* owner, const QString& root,
                            std::uint32_t flags, const QString& initialFolder);

private:
    FolderDialog& m_dialog;
    MessagePrompter& m_prompter;
};
