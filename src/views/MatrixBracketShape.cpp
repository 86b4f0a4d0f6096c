#include "MatrixBracketShape.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

MatrixBracketShape::MatrixBracketShape(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &MatrixBracketShape::appearanceChanged, this, [this] { update(); });
}

void MatrixBracketShape::paint(QPainter *painter)
{
    // Inset by half the line so that the whole stroke lies within the item.
    const qreal inset = m_lineWidth / 2;
    const qreal minX = inset, midX = width() / 2, maxX = width() - inset;
    const qreal minY = inset, midY = height() / 2, maxY = height() - inset;
    // The open side faces the grid; the closed side is the outer edge.
    const qreal inner = m_isLeft ? maxX : minX;
    const qreal outer = m_isLeft ? minX : maxX;
    QPainterPath path;
    if (m_kind == u"vmatrix"_s) {
        path.moveTo(midX, minY);
        path.lineTo(midX, maxY);
    } else if (m_kind == u"pmatrix"_s) {
        path.moveTo(inner, minY);
        path.quadTo(outer + (m_isLeft ? -2 : 2), midY, inner, maxY);
    } else {
        path.moveTo(inner, minY);
        path.lineTo(outer, minY);
        path.lineTo(outer, maxY);
        path.lineTo(inner, maxY);
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_strokeColor, m_lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
}
