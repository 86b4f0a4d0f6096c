#include "PanelPlacement.h"

namespace PanelPlacement {

QRectF initialFrame(std::optional<QRectF> visibleFrame)
{
    const QRectF frame = visibleFrame.value_or(kFallbackFrame);
    // QRectF::right()/bottom() are x+width and y+height: maxX and maxY here.
    return {frame.x() + frame.width() - kPanelSize.width() - kInset,
            frame.y() + frame.height() - kPanelSize.height() - kInset, kPanelSize.width(),
            kPanelSize.height()};
}

} // namespace PanelPlacement
