#pragma once

#include <QRectF>
#include <QSizeF>
#include <optional>

// Where the HUD panel starts: top-right of the visible frame, 24 points in.
namespace PanelPlacement {
inline constexpr QSizeF kPanelSize{480, 620};
inline constexpr QSizeF kMinimumSize{320, 260};
inline constexpr qreal kInset = 24;
inline constexpr QRectF kFallbackFrame{0, 0, 1440, 900};

// Both rectangles bottom-left based; no screen means the fallback frame.
QRectF initialFrame(std::optional<QRectF> visibleFrame);
} // namespace PanelPlacement
