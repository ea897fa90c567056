#pragma once

#include <QDialog>

// Shows one of the program's dialogs modally and returns how it was left. Tests put a script in
// its place that does what a person would do with the dialog.
class DialogRunner {
public:
    virtual ~DialogRunner() = default;
    virtual int Run(QDialog& dialog) = 0;
};

class ExecDialogRunner final : public DialogRunner {
public:
    int Run(QDialog& dialog) override { return dialog.exec(); }
};
