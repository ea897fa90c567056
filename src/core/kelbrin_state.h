#pragma once

#include "core/catalogue.h"

#include <QDate>
#include <QPoint>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class modIniFile;

inline constexpr int kFavouriteCount = 5;

// The main window's long-lived state, shared by the viewer, the harvest and start-up.
struct KelbrinState {
    RegionNumber RegionNo = 0;
    BandNumber BandNo = 0;
    QDate ViewDate;
    std::int16_t HourIndex = 0;
    QString CurrentFile;
    std::uint8_t StartingUp = 0;
    std::uint8_t StopRequested = 0;
    std::array<QString, kFavouriteCount> Favourites;
    QString savedir;
    QString loaddir;
    QString savelzhdir;
    QString loadlzhdir;
};

// What the window itself remembers between runs, beside KelbrinState.
struct WindowMemory {
    // Left and top edges in twips; absent unless both are stored as numbers.
    std::optional<QPoint> positionTwips;
    // Width and height in the normal state, in twips; absent unless both are stored as numbers.
    std::optional<QSize> sizeTwips;
    std::int32_t windowState = 2; // 0 normal, 1 minimized, 2 maximized
    std::array<QString, kFavouriteCount> favouriteNames;
};

// Start-up's reads: the region and band shown, the remembered folders, the favourites, the
// window's position and state. Fields of KelbrinState that are not remembered stay as they are.
void ReadRememberedState(const modIniFile& ini, KelbrinState& state, WindowMemory& window);
// Shut-down's writes, in the order the window has always written them.
void WriteRememberedState(const modIniFile& ini, const KelbrinState& state,
                          const WindowMemory& window);
