#pragma once

#include "platform/folder_dialog.h"

// Qt's folder dialog under the prompt, in a frame of its own titled "Dravolin": folders only,
// opened centred over its owner (or the screen) with the initial folder selected when one is
// given; its columns read Japanese whatever the locale.
class QtFolderDialog final : public FolderDialog {
public:
    FolderAnswer Choose(const FolderRequest& request) override;
};
