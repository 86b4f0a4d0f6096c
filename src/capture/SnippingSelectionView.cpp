/*
 * Holds the state of one drag and paints it. A press sets both points, moves shift the second, and
 * the release reports either a global rectangle or a cancel through the callbacks. Input and
 * selection stay in bottom-left coordinates; only drawing flips them for the painter.
 */
#include "SnippingSelectionView.h"

#include "SnippingSelection.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kDimAlpha = 0.32;
constexpr qreal kInnerOutlineAlpha = 0.4;
constexpr qreal kLabelFillAlpha = 0.8;
constexpr qreal kLabelRadius = 4;
constexpr qreal kHintRadius = 8;
constexpr qreal kHintTextAlpha = 0.9;
constexpr qreal kHintFillAlpha = 0.75;
constexpr qreal kHintFillWhite = 0.1;
const QColor kCyan(0, 255, 255);

QColor white(qreal level, qreal alpha)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

// A bottom-left rectangle of a view `height` high, for a painter that works top-left.
QRectF onPainter(const QRectF &rect, qreal height)
{
    // The painter wants the distance from the top edge to the box's upper side: in a view 1080
    // high, y 200 with height 150 becomes 730.
    return {rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height()};
}

QFont labelFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    font.setBold(true);
    return font;
}

QFont hintFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

void fillRounded(QPainter &painter, const QRectF &box, qreal radius, const QColor &colour)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, colour);
}

} // namespace

// Both callbacks must be set, since they are called without a check. The frame is the display's
// global one and serves to shift the finished selection.
SnippingSelectionView::SnippingSelectionView(QRectF screenFrame,
                                             std::function<void(QRectF)> onComplete,
                                             std::function<void()> onCancel)
    : m_screenFrame(screenFrame), m_onComplete(std::move(onComplete)),
      m_onCancel(std::move(onCancel))
{
}

std::optional<QRectF> SnippingSelectionView::selection() const
{
    // Both points are empty until the first press, which makes draw show the hint. They are kept
    // after the release, so the last selection can still be read.
    if (!m_startPoint || !m_currentPoint) return std::nullopt;
    return SnippingSelection::rect(*m_startPoint, *m_currentPoint);
}

bool SnippingSelectionView::mouseDown(QPointF position)
{
    // Equal points make a 0 × 0 selection, so the hint stays until both sides exceed the drawing
    // threshold.
    m_startPoint = m_currentPoint = position;
    m_isDragging = true;
    return true;
}

bool SnippingSelectionView::mouseDragged(QPointF position)
{
    if (!m_isDragging) return false;
    m_currentPoint = position;
    return true;
}

void SnippingSelectionView::mouseUp()
{
    if (!m_isDragging) return;
    // Cleared before the callbacks run, so a second release without a new press reports nothing.
    m_isDragging = false;
    const std::optional<QRectF> chosen = selection();
    if (chosen && SnippingSelection::completes(*chosen))
        m_onComplete(SnippingSelection::toGlobal(*chosen, m_screenFrame));
    else
        m_onCancel(); // a click or a small drag ends snipping
}

bool SnippingSelectionView::keyDown(int key)
{
    if (key != Qt::Key_Escape) return false;
    m_onCancel();
    return true;
}

void SnippingSelectionView::draw(QPainter &painter, QSizeF viewSize) const
{
    // Source replaces the old pixels, alpha included. Blending a second 0.32 coat over the first
    // would darken the view to about 0.54.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(QPointF(), viewSize), white(0, kDimAlpha));
    // Back to blending, which the half-transparent outline and label fills rely on.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::optional<QRectF> chosen = selection();
    if (chosen && SnippingSelection::isDrawn(*chosen))
        drawSelection(painter, viewSize, *chosen);
    else
        drawHint(painter, viewSize);
}

void SnippingSelectionView::drawSelection(QPainter &painter, QSizeF viewSize,
                                          const QRectF &selection) const
{
    const qreal height = viewSize.height();
    const QRectF box = onPainter(selection, height);
    painter.save();
    // Clear wipes the dimming inside the box to full transparency, so the desktop shows there
    // undimmed. The save and restore around it keep this mode from the outlines and label.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(box, Qt::transparent);
    painter.restore();

    painter.setPen(QPen(kCyan, 2));
    painter.drawRect(box);
    painter.setPen(QPen(white(1, kInnerOutlineAlpha), 1));
    // The cyan line is centred on the edge and covers 1 unit inside it; the inset of 1 puts the
    // pale line along its inner side.
    painter.drawRect(box.adjusted(1, 1, -1, -1));

    const QString text = SnippingSelection::sizeLabel(selection);
    const QFont font = labelFont();
    // Measured with the same font that draws the text, because the box is sized from it.
    const QSizeF textSize = QFontMetricsF(font).size(Qt::TextSingleLine, text);
    const QRectF label = onPainter(SnippingSelection::labelBox(selection, textSize), height);
    fillRounded(painter, label, kLabelRadius, white(0, kLabelFillAlpha));
    painter.setFont(font);
    painter.setPen(kCyan);
    // The offset (6, 3) is half of kLabelPadding, 12 × 6, which centres the text in its box; the
    // two must change together.
    painter.drawText(QRectF(label.topLeft() + QPointF(6, 3), textSize), Qt::AlignLeft, text);
}

void SnippingSelectionView::drawHint(QPainter &painter, QSizeF viewSize) const
{
    // The hint holds a bullet outside ASCII, so its bytes are read as UTF-8.
    const QString text = QString::fromUtf8(kHint);
    const QFont font = hintFont();
    const QSizeF textSize = QFontMetricsF(font).size(Qt::TextSingleLine, text);
    const QRectF box = onPainter(SnippingSelection::hintBox(viewSize, textSize), viewSize.height());
    fillRounded(painter, box, kHintRadius, white(kHintFillWhite, kHintFillAlpha));
    painter.setFont(font);
    painter.setPen(white(1, kHintTextAlpha));
    // As with the label, (12, 6) is half of kHintPadding, 24 × 12.
    painter.drawText(QRectF(box.topLeft() + QPointF(12, 6), textSize), Qt::AlignLeft, text);
}
