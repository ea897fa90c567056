/*
 * Turns stored twips into pixels at start-up and the window's pixels back into twips at shut-down,
 * keeping both forms of what was read to tell whether anything changed.
 */
#include "ui/window_memory_keeper.h"

std::optional<QSize> WindowMemoryKeeper::Take(const WindowMemory& memory) {
    if (memory.positionTwips) {
        m_storedPlacement = TwipsPlacement::From(*memory.positionTwips);
        m_storedPosition = m_storedPlacement.pixels;
    }
    std::optional<QSize> size;
    if (memory.sizeTwips) {
        m_storedSizeTwips = *memory.sizeTwips;
        m_storedSize = QSize(TwipsToPixelsX(memory.sizeTwips->width()),
                             TwipsToPixelsY(memory.sizeTwips->height()));
        size = m_storedSize;
    }
    m_storedState = memory.windowState;
    return size;
}

WindowMemory WindowMemoryKeeper::Memory(bool shown, std::optional<QRect> normalNow,
                                        int stateNow) const {
    WindowMemory memory;
    if (shown) {
        // Without normalNow, the last place followed in the normal state stands in.
        const QPoint position = normalNow ? normalNow->topLeft() : m_normalPosition;
        memory.positionTwips = m_storedPlacement.TwipsAt(position);
        const QSize normal = normalNow ? normalNow->size() : m_normalSize;
        // Compared as a whole, unlike the place: at 96 DPI 3000 x 4000 twips is 200 x 267 pixels,
        // and widening to 300 gives 4500 x 4005, the height converted anew too.
        memory.sizeTwips =
            normal == m_storedSize && m_storedSizeTwips.isValid()
                ? m_storedSizeTwips
                : QSize(PixelsToTwipsX(normal.width()), PixelsToTwipsY(normal.height()));
        memory.windowState = stateNow;
    } else {
        // Never shown (ended while a start-up dialog waited): the place read stays as it was.
        memory.windowState = m_storedState;
    }
    memory.favouriteNames = m_favouriteNames;
    return memory;
}
