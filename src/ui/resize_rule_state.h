#pragma once

#include <QSize>

// What the main window's resize rule keeps between its runs.
struct ResizeRuleState {
    QSize outerSize;         // the outer size the rule last went by
    int lowerPaneBottom = 0; // pixels, below the last row of the lower pane
};
