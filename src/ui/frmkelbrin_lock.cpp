#include "frmkelbrin.h"

// The lock has no depth: one EnableControls undoes any number of DisableControls.

void frmKelbrin::SetLocked(bool enabled, bool includeDayButtons) {
    for (const LockedControl& entry : kLockOrder) {
        if (!includeDayButtons && entry.name == "Command5") {
            continue;
        }
        if (entry.count == 0) {
            const QString name =
                QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size()));
            if (QWidget* control = findChild<QWidget*>(name, Qt::FindDirectChildrenOnly)) {
                control->setEnabled(enabled);
            }
            continue;
        }
        for (int index = 0; index < entry.count; ++index) {
            if (QWidget* control = findChild<QWidget*>(ControlName(entry.name, index),
                                                       Qt::FindDirectChildrenOnly)) {
                control->setEnabled(enabled);
            }
        }
    }
}

void frmKelbrin::DisableControls() {
    SetLocked(false, true);
}

// The day buttons are not simply enabled: only those whose listing file exists.
void frmKelbrin::EnableControls() {
    SetLocked(true, false);
    RefreshDayButtons(Today());
}
