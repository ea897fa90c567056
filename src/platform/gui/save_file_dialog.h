#pragma once

#include "platform/save_file_dialog.h"

// Qt's own file dialog (the same on every desktop), its buttons and labels in Japanese whatever
// the locale; a name typed without the filter's suffix gets it.
class QtSaveFileDialog final : public SaveFileDialog {
public:
    SaveFileAnswer Choose(const SaveFileRequest& request) override;
};
