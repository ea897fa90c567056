#pragma once

#include "harvest/listing_freshness.h"

#include <QDate>
#include <QString>
#include <array>
#include <cstdint>
#include <utility>

// What the viewer keeps between its handlers: the freshness record's copy and the dates its day
// buttons stand for (a button shows month and day only).
struct ViewerCache {
    explicit ViewerCache(QString programFolder) : freshness(std::move(programFolder)) {}

    // The freshness record of the listings shown, read again only when its file changed.
    FreshnessCache freshness;
    std::array<std::int16_t, 14> dayYears{};
    QDate dayButtonsBase; // the date last given to RefreshDayButtons
};
