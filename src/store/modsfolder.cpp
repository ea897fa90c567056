#include "store/modsfolder.h"

#include "platform/message_prompter.h"

#include <QDir>

QString modSFolder::BrowseForFolder(const QString& prompt, QObject* owner, const QString& root,
                                    std::uint32_t flags, const QString& initialFolder) {
    const FolderAnswer answer = m_dialog.Choose({prompt, owner, root, flags, initialFolder});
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
