#pragma once

#include <QList>
#include <QRectF>
#include <QSize>
#include <optional>

// The capture service's arithmetic, on plain rectangles in points.
namespace CaptureGeometry {

inline constexpr qreal kMinimumSide = 4;   // smaller rectangles capture nothing
inline constexpr int kMinimumPixels = 2;   // smaller images count as a failed capture
inline constexpr qreal kFallbackPrimaryHeight = 1080;

struct CaptureDisplay {
    QRectF frame;     // global bottom-left coordinates
    qreal scale = 1;  // device pixels per point
};

bool isTooSmall(const QRectF &rect);

// The first display in platform order whose frame meets `rect`, else the main display,
// else the first; nothing without displays.
std::optional<qsizetype> chooseDisplay(const QList<CaptureDisplay> &displays, qsizetype mainIndex,
                                       const QRectF &rect);
bool meetsAnyDisplay(const QList<CaptureDisplay> &displays, const QRectF &rect);

// `rect` in the chosen display's own top-left coordinates, the origin clamped to the
// display and the size cut to the display's size.
QRectF displaySourceRect(const QRectF &rect, const QRectF &displayFrame);
// Pixels for the whole rectangle on a display with that scale (never below 1 x 1).
QSize outputPixelSize(const QRectF &rect, qreal scale);

// Height of the first display's frame, where the global top-left system (origin at the
// primary's top-left corner, y downwards; ScreenCoordinates::toTopLeft) reflects.
qreal primaryHeight(const QList<CaptureDisplay> &displays);

} // namespace CaptureGeometry
