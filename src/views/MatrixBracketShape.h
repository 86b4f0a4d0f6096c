#pragma once

#include <QColor>
#include <QQuickPaintedItem>

// One bracket of a matrix, stroked within its rectangle: a bar for "vmatrix", a curve for
// "pmatrix", square corners for the rest. Painted rather than a Qt Quick Shape: the
// software scene graph draws a Shape scrolled wholly out of a clipping view unclipped.
class MatrixBracketShape : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLeft MEMBER m_isLeft NOTIFY appearanceChanged REQUIRED)
    Q_PROPERTY(QString kind MEMBER m_kind NOTIFY appearanceChanged REQUIRED)
    Q_PROPERTY(QColor strokeColor MEMBER m_strokeColor NOTIFY appearanceChanged REQUIRED)
    Q_PROPERTY(qreal lineWidth MEMBER m_lineWidth NOTIFY appearanceChanged)
public:
    explicit MatrixBracketShape(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void appearanceChanged();

private:
    bool m_isLeft = true;
    QString m_kind;
    QColor m_strokeColor;
    qreal m_lineWidth = 1.5;
};
