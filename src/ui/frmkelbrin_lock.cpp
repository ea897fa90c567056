#include "ui/frmkelbrin.h"

// The lock has no depth: one EnableControls undoes any number of DisableControls.

void frmKelbrin::SetLocked(bool enabled, bool includeDayButtons) {
    static const QStringList names = LockedControlNames();
    for (const QString& name : names) {
        if (!includeDayButtons && name.startsWith(QLatin1String("Command5_"))) {
            continue;
        }
        if (QWidget* control = findChild<QWidget*>(name, Qt::FindDirectChildrenOnly)) {
            control->setEnabled(enabled);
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
