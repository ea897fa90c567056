#include "ui/window_memory_keeper.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// 4000 twips is no whole number of pixels at 96 or 144 DPI: read back from pixels it would move.
WindowMemory Stored() {
    WindowMemory memory;
    memory.positionTwips = QPoint(4000, 3001);
    memory.sizeTwips = QSize(12001, 8000);
    memory.windowState = 0;
    return memory;
}

// What goes back at shut-down: a place or size that did not change goes back as the twips it was
// stored as, one that changed as the pixels now are; minimized or maximized, the last normal
// place counts; a window never shown writes back the state it read and no place.
struct MemoryCase {
    const char* name;
    bool shown;
    bool normalNow;
    QPoint moved;  // from the stored place, pixels
    QSize resized; // from the stored size, pixels
    int stateNow;
};

class WindowMemoryKeeperTest : public testing::TestWithParam<MemoryCase> {};

TEST_P(WindowMemoryKeeperTest, UnchangedGoesBackAsStored) {
    const MemoryCase& row = GetParam();
    WindowMemoryKeeper keeper;
    const std::optional<QSize> size = keeper.Take(Stored());
    ASSERT_TRUE(size.has_value());
    ASSERT_TRUE(keeper.StoredPosition().has_value());
    EXPECT_EQ(keeper.StoredState(), 0);
    const QPoint place = *keeper.StoredPosition() + row.moved;
    const QSize normal = *size + row.resized;
    keeper.NormalMoved(place);
    keeper.NormalResized(normal);
    keeper.SetFavouriteName(1, QStringLiteral("天気"));
    const WindowMemory memory = keeper.Memory(
        row.shown, row.normalNow ? std::optional<QRect>(QRect(place, normal)) : std::nullopt,
        row.stateNow);
    EXPECT_EQ(memory.favouriteNames[1], QStringLiteral("天気"));
    if (!row.shown) {
        EXPECT_EQ(memory.windowState, 0);
        EXPECT_FALSE(memory.positionTwips.has_value());
        EXPECT_FALSE(memory.sizeTwips.has_value());
        return;
    }
    EXPECT_EQ(memory.windowState, row.stateNow);
    ASSERT_TRUE(memory.positionTwips.has_value());
    ASSERT_TRUE(memory.sizeTwips.has_value());
    EXPECT_EQ(memory.positionTwips->x(), row.moved.x() == 0 ? 4000 : PixelsToTwipsX(place.x()));
    EXPECT_EQ(memory.positionTwips->y(), row.moved.y() == 0 ? 3001 : PixelsToTwipsY(place.y()));
    EXPECT_EQ(*memory.sizeTwips, row.resized.isNull() ? QSize(12001, 8000)
                                                      : QSize(PixelsToTwipsX(normal.width()),
                                                              PixelsToTwipsY(normal.height())));
}

INSTANTIATE_TEST_SUITE_P(
    Places, WindowMemoryKeeperTest,
    testing::Values(MemoryCase{"unchanged", true, true, {}, {}, 0},
                    MemoryCase{"moved_across", true, true, {10, 0}, {}, 0},
                    MemoryCase{"resized", true, true, {}, {0, 20}, 0},
                    MemoryCase{"maximized_after_a_move", true, false, {0, 7}, {}, 2},
                    MemoryCase{"never_shown", false, false, {5, 5}, {5, 5}, 1}),
    [](const testing::TestParamInfo<MemoryCase>& row) { return row.param.name; });

} // namespace
