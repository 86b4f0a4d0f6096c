#pragma once

#include "MarkdownBlock.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantMap>

// The blocks of one answer, for the answer bubble's block views. Every new text is parsed
// whole. With reuse on, the new block list is compared with the previous one and only the
// rows that changed are reported (the growing last block as a data change, new blocks as
// inserted rows), so a streamed piece updates one view instead of rebuilding the answer.
// With reuse off every text resets the model. The rows are the same either way.
class AnswerBlockModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    Q_PROPERTY(bool reusesBlocks READ reusesBlocks WRITE setReusesBlocks NOTIFY reusesBlocksChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // blockKindName of the block
        BlockRole,                   // the block's fields, ready to draw (see blockFields)
    };

    explicit AnswerBlockModel(QObject *parent = nullptr);

    // Whether models made from now on reuse rows; for measuring what reuse saves.
    static void setReusesBlocksByDefault(bool reuses);

    QString markdown() const { return m_markdown; }
    void setMarkdown(const QString &markdown);
    bool reusesBlocks() const { return m_reusesBlocks; }
    void setReusesBlocks(bool reuses);
    int count() const { return int(m_rows.size()); }

    // The fields of blockToVariantMap with every inline text (paragraphs, headings,
    // callouts, list items, table cells) passed through convertInlineMath, and for display
    // math its "tokens": tokenizeMath of the expression with each text token converted by
    // convertLatex. Tables also carry their "columnCount".
    static QVariantMap blockFields(const MarkdownBlock &block);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void markdownChanged();
    void reusesBlocksChanged();
    void countChanged();

private:
    struct Row {
        MarkdownBlock block;
        QString kind;
        QVariantMap fields;
    };
    static Row makeRow(MarkdownBlock block);
    void reset(QList<MarkdownBlock> blocks);
    void update(QList<MarkdownBlock> blocks);

    QString m_markdown;
    bool m_reusesBlocks;
    QList<Row> m_rows;
};
