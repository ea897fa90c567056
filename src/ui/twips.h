#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QtMath>

// Window places and sizes are kept in twips (1440 per inch) so stored positions and the design
// layout mean the same on every screen; Qt works in pixels at the screen's logical resolution.

inline constexpr int kTwipsPerInch = 1440;

namespace twips_detail {
inline double LogicalDpiX() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->logicalDotsPerInchX() : 96.0;
}
inline double LogicalDpiY() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
}
} // namespace twips_detail

inline int TwipsToPixelsX(int twips) {
    return qRound(static_cast<double>(twips) * twips_detail::LogicalDpiX() / kTwipsPerInch);
}
inline int TwipsToPixelsY(int twips) {
    return qRound(static_cast<double>(twips) * twips_detail::LogicalDpiY() / kTwipsPerInch);
}
inline int PixelsToTwipsX(int pixels) {
    return qRound(static_cast<double>(pixels) * kTwipsPerInch / twips_detail::LogicalDpiX());
}
inline int PixelsToTwipsY(int pixels) {
    return qRound(static_cast<double>(pixels) * kTwipsPerInch / twips_detail::LogicalDpiY());
}

// A rectangle given in twips (left, top, width, height), in pixels.
inline QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width),
                 TwipsToPixelsY(height));
}

// Where a window was put from a place stored in twips. The pixel grid cannot hold every twips
// value (4000 twips at 96 DPI lands on pixel 267, which reads back as 4005), so an axis on which
// the window has not moved gives back the twips it was stored as.
struct TwipsPlacement {
    QPoint twips;
    QPoint pixels;

    static TwipsPlacement From(QPoint storedTwips) {
        return {storedTwips,
                QPoint(TwipsToPixelsX(storedTwips.x()), TwipsToPixelsY(storedTwips.y()))};
    }
    QPoint TwipsAt(QPoint now) const {
        return {now.x() == pixels.x() ? twips.x() : PixelsToTwipsX(now.x()),
                now.y() == pixels.y() ? twips.y() : PixelsToTwipsY(now.y())};
    }
};
