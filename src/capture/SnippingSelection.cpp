/*
 * Pure geometry for the selection, its size label and the hint. With y pointing up, QRectF's top()
 * is the lower edge and bottom() the upper one.
 */
#include "SnippingSelection.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace SnippingSelection {

namespace {
constexpr qreal kLabelLeftMargin = 6;
constexpr qreal kLabelGapBelow = 8;
constexpr qreal kLabelGapAbove = 6;
constexpr qreal kLabelLowest = 4;
} // namespace

QRectF rect(QPointF start, QPointF current)
{
    // Works for a drag in any direction: from (300, 200) to (100, 350) gives origin (100, 200) and
    // size 200 × 150.
    return {std::min(start.x(), current.x()), std::min(start.y(), current.y()),
            std::abs(current.x() - start.x()), std::abs(current.y() - start.y())};
}

bool completes(const QRectF &selection)
{
    // Both sides must reach the minimum: 10 × 10 completes, 300 × 9 does not.
    return selection.width() >= kMinimumSide && selection.height() >= kMinimumSide;
}

bool isDrawn(const QRectF &selection)
{
    return selection.width() > kOutlineAbove && selection.height() > kOutlineAbove;
}

QRectF toGlobal(const QRectF &selection, const QRectF &screenFrame)
{
    // On a display whose frame starts at (1920, 0), a selection at (100, 200) moves to (2020,
    // 200).
    return selection.translated(screenFrame.topLeft());
}

QString sizeLabel(const QRectF &selection)
{
    return u"%1 × %2 pt"_s.arg(qint64(std::trunc(selection.width())))
        .arg(qint64(std::trunc(selection.height())));
}

QRectF labelBox(const QRectF &selection, QSizeF textSize)
{
    const qreal x = std::max(kLabelLeftMargin, selection.left());
    // With the lower edge at 100 and text 12 high, y is 80; padding makes the box 18 high, so it
    // ends at 98, 2 below the selection. With the edge at 20, y would be 0, so the label goes
    // above.
    qreal y = selection.top() - textSize.height() - kLabelGapBelow; // top() is minY here
    if (y < kLabelLowest) y = selection.bottom() + kLabelGapAbove;  // bottom() is maxY
    return {QPointF(x, y), textSize + kLabelPadding};
}

QRectF hintBox(QSizeF viewSize, QSizeF textSize)
{
    return {QPointF((viewSize.width() - textSize.width() - kHintPadding.width()) / 2,
                    (viewSize.height() - textSize.height() - kHintPadding.height()) / 2),
            textSize + kHintPadding};
}

} // namespace SnippingSelection
