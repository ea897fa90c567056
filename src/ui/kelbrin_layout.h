#pragma once

#include "core/kelbrin_state.h"
#include "ui/form_table.h"

#include <QKeyCombination>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The main window's controls as designed: where each sits (twips, within the client area), what
// it says and which font it uses.

inline constexpr int kDesignClientWidth = 15240; // twips
inline constexpr int kDesignClientHeight = 7095;

// Below this outer size the resize rule leaves everything as it was.
inline constexpr int kMinimumResizeWidth = 10500;
inline constexpr int kMinimumResizeHeight = 3000;
inline constexpr int kPaneWidthMargin = 350;      // pane width = outer width - this
inline constexpr int kAddressWidthMargin = 10450; // address box width = outer width - this
inline constexpr int kLowerPaneHeightMargin = 2900;

inline constexpr double kGothic18 = 18.0;
inline constexpr double kGothic12 = 12.0;
inline constexpr double kGothic15_75 = 15.75;

std::span<const ControlDesign> KelbrinControls();
// The smallest client area (twips) that holds every shown control whole, with the design margin
// at the right, and the lower pane at least at its design height.
TwipsPlace MinimumClientArea();
// Null when no control carries the name.
const ControlDesign* FindControlDesign(std::string_view name);

// The controls that the lock covers, in the order it applies them; count 0 = a single control.
struct LockedControl {
    std::string_view name;
    int count;
};
inline constexpr std::array<LockedControl, 20> kLockOrder = {{
    {"List2", 0},     {"Command1", 0},  {"Command2", 0},  {"Command3", 0},  {"Command4", 0},
    {"Command5", 13}, {"Command6", 24}, {"Command7", 0},  {"Command8", 0},  {"Command9", 0},
    {"Command10", 0}, {"Command11", 0}, {"Command12", 0}, {"Command13", 4}, {"Command14", 0},
    {"Command15", 4}, {"Command18", 0}, {"Command20", 4}, {"Command19", 0}, {"Command24", 5},
}};

// The names of the lock's controls in its order, array rows expanded ("Command5_0" ...).
QStringList LockedControlNames();

// Keys of the window, each standing for a click on a control (which must be enabled, so the lock
// holds for keys as for the mouse). The controls' tooltips name them.
enum class WindowKey : std::uint8_t {
    Back,
    Forward,
    Refresh,
    PreviousDay,
    NextDay,
    PreviousHour,
    NextHour,
    Find,   // the address box, its text selected
    NewHits // the watch words' new hits
};
struct WindowKeyRow {
    WindowKey action;
    QKeyCombination keys;
};
inline constexpr std::array kWindowKeys = {
    WindowKeyRow{WindowKey::Back, Qt::ALT | Qt::Key_Left},
    WindowKeyRow{WindowKey::Forward, Qt::ALT | Qt::Key_Right},
    WindowKeyRow{WindowKey::Refresh, QKeyCombination(Qt::Key_F5)},
    WindowKeyRow{WindowKey::PreviousDay, Qt::CTRL | Qt::Key_PageUp},
    WindowKeyRow{WindowKey::NextDay, Qt::CTRL | Qt::Key_PageDown},
    WindowKeyRow{WindowKey::PreviousHour, Qt::CTRL | Qt::Key_Up},
    WindowKeyRow{WindowKey::NextHour, Qt::CTRL | Qt::Key_Down},
    WindowKeyRow{WindowKey::Find, Qt::CTRL | Qt::Key_F},
    WindowKeyRow{WindowKey::NewHits, QKeyCombination(Qt::Key_F3)},
};

inline constexpr int kDayButtonCount = 13;
inline constexpr int kHourButtonCount = 24;
inline constexpr int kBandButtonCount = 4;
inline constexpr int kFavouriteButtonCount = kFavouriteCount; // one button per favourite slot
