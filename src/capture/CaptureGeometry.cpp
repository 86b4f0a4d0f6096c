/*
 * Decides which display a selection belongs to, which part of that display to read and how many
 * pixels to ask for, using nothing but the rectangles passed in.
 */
#include "CaptureGeometry.h"

#include <algorithm>
#include <cmath>

namespace CaptureGeometry {

bool isTooSmall(const QRectF &rect)
{
    return rect.width() < kMinimumSide || rect.height() < kMinimumSide;
}

std::optional<qsizetype> chooseDisplay(const QList<CaptureDisplay> &displays, qsizetype mainIndex,
                                       const QRectF &rect)
{
    if (displays.isEmpty()) return std::nullopt;
    // Rectangles that merely share an edge do not intersect, so a selection flush against a
    // display does not choose it.
    for (qsizetype i = 0; i < displays.size(); ++i)
        if (displays.at(i).frame.intersects(rect)) return i;
    if (mainIndex >= 0 && mainIndex < displays.size()) return mainIndex;
    return 0;
}

bool meetsAnyDisplay(const QList<CaptureDisplay> &displays, const QRectF &rect)
{
    return std::any_of(displays.begin(), displays.end(),
                       [&](const CaptureDisplay &display) { return display.frame.intersects(rect); });
}

QRectF displaySourceRect(const QRectF &rect, const QRectF &frame)
{
    // Flips y: on a 1080-high display at the origin, a rectangle at y 200 and 150 high starts at
    // 1080 - 200 - 150 = 730.
    return {std::max(0.0, rect.x() - frame.x()),
            std::max(0.0, frame.height() - (rect.y() - frame.y()) - rect.height()),
            std::min(frame.width(), rect.width()), std::min(frame.height(), rect.height())};
}

QSize outputPixelSize(const QRectF &rect, qreal scale)
{
    return {std::max(1, int(std::trunc(rect.width() * scale))),
            std::max(1, int(std::trunc(rect.height() * scale)))};
}

qreal primaryHeight(const QList<CaptureDisplay> &displays)
{
    return displays.isEmpty() ? kFallbackPrimaryHeight : displays.first().frame.height();
}

} // namespace CaptureGeometry
