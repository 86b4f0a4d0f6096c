#pragma once

#include <QRect>
#include <QRectF>

// Shared screen rectangles are in points with the origin at the bottom-left of the primary
// display, y upwards; Qt works top-left, y down. These two are the only conversions.
namespace ScreenCoordinates {
inline QRectF toBottomLeft(const QRectF &topLeft, qreal primaryHeight)
{
    return {topLeft.x(), primaryHeight - topLeft.y() - topLeft.height(), topLeft.width(),
            topLeft.height()};
}
inline QRectF toTopLeft(const QRectF &bottomLeft, qreal primaryHeight)
{
    // The same reflection: applying it twice gives the rectangle back.
    return toBottomLeft(bottomLeft, primaryHeight);
}
} // namespace ScreenCoordinates
