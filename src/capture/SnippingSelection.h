#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// The snipping overlay's arithmetic, in a view's bottom-left coordinates (y upwards).
namespace SnippingSelection {

inline constexpr qreal kMinimumSide = 10;  // smaller selections cancel
inline constexpr qreal kOutlineAbove = 2;  // larger selections are drawn (else the hint)
inline constexpr QSizeF kLabelPadding{12, 6};
inline constexpr QSizeF kHintPadding{24, 12};

QRectF rect(QPointF start, QPointF current);
bool completes(const QRectF &selection);
bool isDrawn(const QRectF &selection);
// The selection on the desktop: moved by the frame origin of the display it was drawn on.
QRectF toGlobal(const QRectF &selection, const QRectF &screenFrame);

// "320 × 180 pt": the integer parts of the size.
QString sizeLabel(const QRectF &selection);
// The label's box under the selection, or above it when there is no room below.
QRectF labelBox(const QRectF &selection, QSizeF textSize);
// The hint's box, centred in the view.
QRectF hintBox(QSizeF viewSize, QSizeF textSize);

} // namespace SnippingSelection
