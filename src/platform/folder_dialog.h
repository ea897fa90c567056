#pragma once

#include <QString>
#include <cstdint>

class QObject;

// Browse flag: only folders of the file system can be confirmed.
inline constexpr std::uint32_t kBrowseFileSystemFoldersOnly = 1;

struct FolderRequest {
    QString prompt;           // shown above the folder tree; may hold line breaks
    QObject* owner = nullptr; // the window the dialog belongs to; none: the desktop
    QString root;             // the top of the tree; empty: the whole file system
    std::uint32_t flags = kBrowseFileSystemFoldersOnly;
    QString initialFolder; // selected as the dialog opens; empty: none, and no centring
};

struct FolderAnswer {
    QString path;  // the folder chosen as the system names it; empty on a cancel
    QString error; // set when the dialog could not be shown or answer
};

// The system's folder chooser: a person picks a folder.
class FolderDialog {
public:
    virtual ~FolderDialog() = default;
    virtual FolderAnswer Choose(const FolderRequest& request) = 0;
};
