#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// What the status area (Label3) says once a harvest has ended: how many listings it changed and,
// while watch words are saved, how many new hits they found. Short, so that it shows whole in the
// label's design width at 96 and 144 DPI without the font shrinking below the window's own.
QString HarvestNote(std::uint64_t listingsChanged, std::optional<std::int64_t> newHits);
