#pragma once

#include "platform/folder_dialog.h"

// Qt's folder dialog under the prompt, in a frame of its own: folders only, opened centred on
// the screen with the initial folder selected when one is given.
class QtFolderDialog final : public FolderDialog {
public:
    FolderAnswer Choose(const FolderRequest& request) override;
};
