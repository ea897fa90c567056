#pragma once

#include "core/kelbrin_state.h"
#include "ui/twips.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <optional>

// What the window remembers of itself between runs: its place, its size in the normal state, its
// state and the favourites' names. Taken from the settings at start-up, followed while the window
// is in the normal state and handed back at shut-down; a place or size not changed since it was
// read goes back as the twips it was stored as.
class WindowMemoryKeeper final {
public:
    // The stored size in pixels, when one was stored.
    std::optional<QSize> Take(const WindowMemory& memory);
    std::optional<QPoint> StoredPosition() const { return m_storedPosition; }
    int StoredState() const { return m_storedState; }

    // The window's last place and size in the normal state, in pixels.
    void NormalMoved(QPoint position) { m_normalPosition = position; }
    void NormalResized(QSize size) { m_normalSize = size; }
    QPoint NormalPosition() const { return m_normalPosition; }

    void SetFavouriteName(int slot, const QString& name) { m_favouriteNames.at(slot) = name; }

    // What goes back to the settings. shown: the window has been on the screen; normalNow: its
    // place and size while it is visible in the normal state; stateNow: 0 normal, 1 minimized,
    // 2 maximized.
    WindowMemory Memory(bool shown, std::optional<QRect> normalNow, int stateNow) const;

private:
    std::optional<QPoint> m_storedPosition; // pixels, from the settings
    TwipsPlacement m_storedPlacement;       // what they were in the settings
    QSize m_storedSize;                     // pixels, from the settings; invalid: none stored
    QSize m_storedSizeTwips;
    int m_storedState = 2;
    QPoint m_normalPosition;
    QSize m_normalSize;
    std::array<QString, kFavouriteCount> m_favouriteNames;
};
