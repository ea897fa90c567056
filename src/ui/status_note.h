#pragma once

#include "harvest/region_harvest.h"

#include <QString>
#include <cstdint>
#include <optional>

// What the status area (Label3) says once a harvest has ended: how many listings it changed and,
// while watch words are saved, how many new hits they found. Short, so that it shows whole in the
// label's design width at 96 and 144 DPI without the font shrinking below the window's own.
QString HarvestNote(std::uint64_t listingsChanged, std::optional<std::int64_t> newHits);

// What the harvest button's tooltip says after a harvest: whether it ended, was stopped or
// failed, and what it did to the listings (new, changed, unchanged, failed), with the watch words'
// new hits while words are saved.
QString HarvestEndNote(const HarvestCounts& counts, HarvestEnding ending,
                       std::optional<std::int64_t> newHits);
