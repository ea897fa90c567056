#include "store/modsfolder.h"

#include "platform/message_prompter.h"

#include <QDir>

QString modSFolder::BrowseForFolder(const QString& prompt, QObject* owner, const QString& root,
                                    std::uint32_t flags, const QString& initialFolder) {
    // A remembered folder with a trailing separator (as older versions kept the base of a chosen
    // Kelbrin folder) would open the dialog with nothing selected.
    const QString initial =
        initialFolder.isEmpty() ? initialFolder : QDir::cleanPath(initialFolder);
    const FolderAnswer answer = m_dialog.Choose({prompt, owner, root, flags, initial});
    if (!answer.error.isEmpty()) {
        m_prompter.Critical(answer.error);
        return {};
    }
    if (answer.path.isEmpty()) {
        return {};
    }
    // cleanPath keeps the separator of "/" alone.
    return QDir::cleanPath(answer.path);
}
