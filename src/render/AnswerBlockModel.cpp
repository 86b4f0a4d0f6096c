/*
 * Turns an answer's Markdown into a flat list of rows, each holding the parsed block, its kind
 * name and a map of display-ready fields. A new text is parsed whole, then either replaces every
 * row or is merged into the existing ones, and change signals follow once the rows are in place.
 * Conversion happens when a row is made, so reading a row only returns stored values. The parsed
 * block is kept unconverted beside the fields because the merge compares blocks to decide which
 * rows need remaking.
 */
#include "AnswerBlockModel.h"

#include "InlineMath.h"
#include "LatexToUnicode.h"
#include "MarkdownBlockParser.h"
#include "MathTokenizer.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Read once, in the constructor, so a later change leaves existing models as they are.
bool g_reusesBlocksByDefault = true;

QStringList convertedCells(const QStringList &cells)
{
    QStringList converted;
    converted.reserve(cells.size());
    for (const QString &cell : cells)
        converted.append(convertInlineMath(cell));
    return converted;
}

QVariantList displayTokens(const QString &expression)
{
    QVariantList tokens;
    for (const MathToken &token : tokenizeMath(expression)) {
        QVariantMap map = mathTokenToVariantMap(token);
        // Only text tokens are converted; the others keep the map mathTokenToVariantMap gave them.
        if (const auto *text = std::get_if<MathTokens::Text>(&token))
            map.insert(u"text"_s, convertLatex(text->text));
        tokens.append(map);
    }
    return tokens;
}

} // namespace

AnswerBlockModel::AnswerBlockModel(QObject *parent)
    : QAbstractListModel(parent), m_reusesBlocks(g_reusesBlocksByDefault)
{
}

void AnswerBlockModel::setReusesBlocksByDefault(bool reuses)
{
    g_reusesBlocksByDefault = reuses;
}

QVariantMap AnswerBlockModel::blockFields(const MarkdownBlock &block)
{
    using namespace MarkdownBlocks;
    // A block holds one alternative, so at most one branch below runs; a kind without a branch
    // keeps these fields unchanged.
    QVariantMap fields = blockToVariantMap(block);
    if (const auto *text = std::get_if<Text>(&block)) {
        fields.insert(u"text"_s, convertInlineMath(text->text));
    } else if (const auto *heading = std::get_if<Heading>(&block)) {
        fields.insert(u"text"_s, convertInlineMath(heading->text));
    } else if (const auto *callout = std::get_if<Callout>(&block)) {
        fields.insert(u"text"_s, convertInlineMath(callout->text));
    } else if (const auto *list = std::get_if<BulletList>(&block)) {
        QVariantList items;
        items.reserve(list->items.size());
        // Each item is copied, so the conversion leaves the block's own text as parsed.
        for (VivaListItem item : list->items) {
            item.text = convertInlineMath(item.text);
            items.append(listItemToVariantMap(item));
        }
        fields.insert(u"items"_s, items);
    } else if (const auto *math = std::get_if<Math>(&block)) {
        fields.insert(u"tokens"_s, displayTokens(math->expression));
    } else if (const auto *table = std::get_if<Table>(&block)) {
        // The widest row counts, headers included: 2 headers and a row of 3 cells give 3.
        qsizetype columns = table->headers.size();
        QVariantList rows;
        rows.reserve(table->rows.size());
        for (const QStringList &row : table->rows) {
            columns = std::max(columns, row.size());
            rows.append(convertedCells(row));
        }
        fields.insert(u"headers"_s, convertedCells(table->headers));
        fields.insert(u"rows"_s, rows);
        fields.insert(u"columnCount"_s, int(columns));
    }
    return fields;
}

AnswerBlockModel::Row AnswerBlockModel::makeRow(MarkdownBlock block)
{
    // The block is moved into the row first; kind and fields must then be read from row.block,
    // since the parameter has been moved from.
    Row row{std::move(block), {}, {}};
    row.kind = blockKindName(row.block);
    row.fields = blockFields(row.block);
    return row;
}

void AnswerBlockModel::setMarkdown(const QString &markdown)
{
    if (markdown == m_markdown) return;
    m_markdown = markdown;
    // Taken before the rows change, so countChanged is emitted only when the number of rows
    // differs.
    const int before = count();
    QList<MarkdownBlock> blocks =
        markdown.isEmpty() ? QList<MarkdownBlock>() : parseMarkdownBlocks(markdown);
    if (m_reusesBlocks)
        update(std::move(blocks));
    else
        reset(std::move(blocks));
    Q_EMIT markdownChanged();
    if (count() != before) Q_EMIT countChanged();
}

// Existing rows stay; the choice applies from the next text that differs from the current one.
void AnswerBlockModel::setReusesBlocks(bool reuses)
{
    m_reusesBlocks = reuses;
    Q_EMIT reusesBlocksChanged();
}

void AnswerBlockModel::reset(QList<MarkdownBlock> blocks)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(blocks.size());
    for (MarkdownBlock &block : blocks)
        m_rows.append(makeRow(std::move(block)));
    endResetModel();
}

void AnswerBlockModel::update(QList<MarkdownBlock> blocks)
{
    // Rows keep their views while the kind at their position stays; from the first row
    // whose kind differs on, the old rows go and the new ones come.
    const qsizetype shared = std::min(m_rows.size(), blocks.size());
    // Example: old kinds text, list, text and new kinds text, list, table, text give 2, so row 2
    // is removed and rows 2 to 3 are inserted.
    qsizetype sameKind = 0;
    while (sameKind < shared && m_rows[sameKind].block.index() == blocks[sameKind].index())
        ++sameKind;

    for (qsizetype i = 0; i < sameKind; ++i) {
        // An equal block keeps its row, which saves the conversion and the signal.
        if (m_rows[i].block == blocks[i]) continue;
        m_rows[i] = makeRow(std::move(blocks[i]));
        const QModelIndex changed = index(int(i));
        // The kind is the same here, so only the fields are reported.
        Q_EMIT dataChanged(changed, changed, {BlockRole});
    }
    if (sameKind < m_rows.size()) {
        // Qt takes the last row inclusively, hence the minus 1; the check above keeps the range
        // from being empty.
        beginRemoveRows({}, int(sameKind), int(m_rows.size() - 1));
        m_rows.remove(sameKind, m_rows.size() - sameKind);
        endRemoveRows();
    }
    if (sameKind < blocks.size()) {
        beginInsertRows({}, int(sameKind), int(blocks.size() - 1));
        // These blocks were not touched by the loop above, so each block is moved from at most
        // once.
        for (qsizetype i = sameKind; i < blocks.size(); ++i)
            m_rows.append(makeRow(std::move(blocks[i])));
        endInsertRows();
    }
}

int AnswerBlockModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : count();
}

QVariant AnswerBlockModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return row.kind;
    case BlockRole:
        return row.fields;
    }
    return {};
}

QHash<int, QByteArray> AnswerBlockModel::roleNames() const
{
    return {{KindRole, "kind"}, {BlockRole, "block"}};
}
