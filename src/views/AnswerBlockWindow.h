#pragma once

#include "render/AnswerBlockModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>
#include <vector>

// The blocks of one answer that are near the visible part of the conversation, with the
// place of each in the answer: the rows of a block model from the first block near view
// to the last. Every block has a height: the one its view had when it was last there, or
// until then (and again when what it shows changes while it is away) a rough estimate.
// Blocks are stacked top to bottom with the spacing between them, as a column would, so
// a long answer keeps views, and objects, only for the few blocks near view.
class AnswerBlockWindow : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AnswerBlockModel *blocks READ blocks WRITE setBlocks NOTIFY blocksChanged)
    // What the estimates go by.
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    // The visible part in the answer's coordinates, and how far beyond it blocks are kept.
    Q_PROPERTY(qreal viewportTop READ viewportTop WRITE setViewportTop NOTIFY viewportChanged)
    Q_PROPERTY(
        qreal viewportBottom READ viewportBottom WRITE setViewportBottom NOTIFY viewportChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY viewportChanged)
    // The height of all blocks stacked.
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentHeightChanged)
public:
    enum Role {
        KindRole = AnswerBlockModel::KindRole,
        BlockRole = AnswerBlockModel::BlockRole,
        RowRole = Qt::UserRole + 20, // the block's row in the block model
        TopRole,                     // "offset": where the block starts
    };

    explicit AnswerBlockWindow(QObject *parent = nullptr);

    AnswerBlockModel *blocks() const { return m_blocks; }
    void setBlocks(AnswerBlockModel *blocks);
    qreal width() const { return m_width; }
    void setWidth(qreal width);
    qreal fontSize() const { return m_fontSize; }
    void setFontSize(qreal fontSize);
    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);
    qreal viewportTop() const { return m_viewportTop; }
    void setViewportTop(qreal top);
    qreal viewportBottom() const { return m_viewportBottom; }
    void setViewportBottom(qreal bottom);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);
    qreal contentHeight() const { return m_contentHeight; }

    // Called by a block's view whenever its height changes.
    Q_INVOKABLE void setMeasuredHeight(int row, qreal height);

    // A rough height of a block from its fields (AnswerBlockModel::blockFields).
    static qreal estimatedHeight(const QString &kind, const QVariantMap &block, qreal width,
                                 qreal fontSize);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void blocksChanged();
    void widthChanged();
    void fontSizeChanged();
    void spacingChanged();
    void viewportChanged();
    void contentHeightChanged();

private:
    struct Place {
        qreal measured = -1;  // until its view was there
        qreal estimated = -1; // until worked out
        qreal top = 0;
    };
    qreal heightOf(int row);
    void restack();
    void forgetAwayHeights();
    void scheduleFit();
    void fit();
    // Shows the blocks near view; with arrived, the blocks that came are the answer's end.
    void moveWindow(bool arrived);
    void blocksReset();
    void blocksInserted(int first, int last);
    void blocksRemoved(int first, int last);
    void blocksChangedData(int first, int last, const QList<int> &roles);

    QPointer<AnswerBlockModel> m_blocks;
    std::vector<Place> m_places;
    // The block model's rows [m_first, m_last) are this model's rows.
    int m_first = 0;
    int m_last = 0;
    qreal m_width = 0;
    qreal m_fontSize = 12;
    qreal m_spacing = 0;
    qreal m_viewportTop = -qInf();
    qreal m_viewportBottom = qInf();
    qreal m_margin = 0;
    qreal m_contentHeight = 0;
    bool m_fitPending = false;
};
