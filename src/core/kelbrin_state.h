#pragma once

#include "core/catalogue.h"

#include <QDate>
#include <QString>
#include <array>
#include <cstdint>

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
