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
// The same with the primary display anywhere on Qt's desktop (`primary` in Qt's
// coordinates, as X11 puts a display left of the primary at x 0).
inline QRectF fromDesktop(const QRectF &desktop, const QRectF &primary)
{
    return {desktop.x() - primary.x(),
            primary.y() + primary.height() - desktop.y() - desktop.height(), desktop.width(),
            desktop.height()};
}
inline QRectF toDesktop(const QRectF &bottomLeft, const QRectF &primary)
{
    return {bottomLeft.x() + primary.x(),
            primary.y() + primary.height() - bottomLeft.y() - bottomLeft.height(),
            bottomLeft.width(), bottomLeft.height()};
}
} // namespace ScreenCoordinates
