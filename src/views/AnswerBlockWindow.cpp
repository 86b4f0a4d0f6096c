/*
 * Shows a contiguous part of a block model, the rows from m_first up to but not including m_last,
 * as a list model of its own, so that only blocks near the viewport need views. m_places keeps a
 * top and heights for each block of the source; restack turns heights into tops, and moveWindow
 * chooses the shown rows from those tops. Source changes first bring m_places and the window
 * bounds into line, then restack. Viewport and height changes go through scheduleFit, which moves
 * the window later from the event loop.
 */
#include "AnswerBlockWindow.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// Negative, because zero is a real height: that of a block which takes no place.
constexpr qreal kUnknown = -1;
// How many blocks at the end get their views at once when they come with nothing shown.
constexpr int kShownAtOnce = 12;
} // namespace

AnswerBlockWindow::AnswerBlockWindow(QObject *parent) : QAbstractListModel(parent) {}

void AnswerBlockWindow::setBlocks(AnswerBlockModel *blocks)
{
    if (blocks == m_blocks) return;
    // Removes all connections from the old model, so its later changes cannot alter places that
    // belong to the new one.
    if (m_blocks) disconnect(m_blocks, nullptr, this, nullptr);
    m_blocks = blocks;
    if (m_blocks) {
        connect(m_blocks, &QAbstractItemModel::modelReset, this, &AnswerBlockWindow::blocksReset);
        // A kept block model can go before the views that show it.
        connect(m_blocks, &QObject::destroyed, this, &AnswerBlockWindow::blocksReset);
        connect(m_blocks, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { blocksInserted(first, last); });
        connect(m_blocks, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) { blocksRemoved(first, last); });
        connect(m_blocks, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    blocksChangedData(from.row(), to.row(), roles);
                });
    }
    blocksReset();
    Q_EMIT blocksChanged();
}

void AnswerBlockWindow::setWidth(qreal width)
{
    if (width == m_width) return;
    m_width = width;
    // Text wraps differently at another width, so heights kept for blocks out of view no longer
    // hold.
    forgetAwayHeights();
    Q_EMIT widthChanged();
}

void AnswerBlockWindow::setFontSize(qreal fontSize)
{
    if (fontSize == m_fontSize) return;
    m_fontSize = fontSize;
    forgetAwayHeights();
    Q_EMIT fontSizeChanged();
}

void AnswerBlockWindow::setSpacing(qreal spacing)
{
    if (spacing == m_spacing) return;
    m_spacing = spacing;
    // Spacing changes the tops but no block's height, so measured and estimated heights stay.
    restack();
    scheduleFit();
    Q_EMIT spacingChanged();
}

void AnswerBlockWindow::setViewportTop(qreal top)
{
    if (top == m_viewportTop) return;
    m_viewportTop = top;
    scheduleFit();
    Q_EMIT viewportChanged();
}

void AnswerBlockWindow::setViewportBottom(qreal bottom)
{
    if (bottom == m_viewportBottom) return;
    m_viewportBottom = bottom;
    scheduleFit();
    Q_EMIT viewportChanged();
}

void AnswerBlockWindow::setMargin(qreal margin)
{
    if (margin == m_margin) return;
    m_margin = margin;
    scheduleFit();
    Q_EMIT viewportChanged();
}

void AnswerBlockWindow::setMeasuredHeight(int row, qreal height)
{
    // `row` counts in the block model, not in the window. An unchanged height stops here, so a
    // view that repeats its report causes no new layout.
    if (row < 0 || row >= int(m_places.size()) || m_places[size_t(row)].measured == height)
        return;
    m_places[size_t(row)].measured = height;
    restack();
    scheduleFit();
}

qreal AnswerBlockWindow::estimatedHeight(const QString &kind, const QVariantMap &block,
                                         qreal width, qreal fontSize)
{
    // At font size 15 and width 660 a line is 22 high and holds 80 characters, so a text of 200
    // characters counts as 3 lines, or 66.
    const qreal lineHeight = fontSize * 1.2 + 4;
    // The minimum of 20 keeps the division sound while the width is still zero.
    const qreal charsPerLine = std::max<qreal>(20, width / (fontSize * 0.55));
    const auto lines = [&](const QString &text) {
        qreal count = 0;
        // Each line break starts a new line, and an empty line still counts as one.
        for (QStringView line : QStringView(text).split(u'\n'))
            count += std::max<qreal>(1, std::ceil(qreal(line.size()) / charsPerLine));
        return count;
    };
    const auto lineCount = [&](const char *field) {
        return qreal(block.value(QLatin1StringView(field)).toString().count(u'\n') + 1);
    };
    const auto itemCount = [&](const char *field) {
        return qreal(block.value(QLatin1StringView(field)).toList().size());
    };
    if (kind == u"text") return lines(block.value(u"text"_s).toString()) * lineHeight;
    if (kind == u"heading") return lineHeight + 6;
    if (kind == u"callout") return lines(block.value(u"text"_s).toString()) * lineHeight + 16;
    if (kind == u"bulletList") return itemCount("items") * (lineHeight + 5) + 4;
    // Code is counted by its line breaks alone, without wrapping: 10 lines give 202.
    if (kind == u"code") return lineCount("code") * 15 + 52;
    if (kind == u"diagram") return lineCount("content") * (fontSize + 6) + 46;
    if (kind == u"table") return (itemCount("rows") + 1) * (lineHeight + 10);
    if (kind == u"math") return 44;
    return 7;
}

// A block near view is as high as its view; one away as its view was, or as estimated.
qreal AnswerBlockWindow::heightOf(int row)
{
    Place &place = m_places[size_t(row)];
    const bool shown = row >= m_first && row < m_last;
    // A measured zero counts only while the block is shown; away from view the estimate takes its
    // place.
    if (place.measured > 0 || (shown && place.measured == 0)) return place.measured;
    // The estimate is made on first need and kept, since it reads the block's data and scans its
    // text. Changes of width, font size or content reset it.
    if (place.estimated < 0) {
        const QModelIndex block = m_blocks->index(row);
        place.estimated =
            estimatedHeight(block.data(KindRole).toString(), block.data(BlockRole).toMap(),
                            m_width, m_fontSize);
    }
    return place.estimated;
}

// Stacks the blocks as a column does: blocks without height take no place and no spacing.
void AnswerBlockWindow::restack()
{
    qreal y = 0;
    bool any = false;
    for (int row = 0; row < int(m_places.size()); ++row) {
        // Heights 20, 0 and 30 with spacing 10 give the tops 0, 30 and 30 and a content height of
        // 60.
        const qreal height = heightOf(row);
        Place &place = m_places[size_t(row)];
        const bool moved = place.top != y;
        place.top = y;
        // Only shown blocks have a row in this model to notify, and that row counts from m_first.
        if (moved && row >= m_first && row < m_last) {
            const QModelIndex shown = index(row - m_first);
            Q_EMIT dataChanged(shown, shown, {TopRole});
        }
        if (height > 0) {
            y += height + m_spacing;
            any = true;
        }
    }
    // Takes back the spacing added after the last block with a height.
    const qreal contentHeight = any ? y - m_spacing : 0;
    if (contentHeight != m_contentHeight) {
        m_contentHeight = contentHeight;
        Q_EMIT contentHeightChanged();
    }
}

void AnswerBlockWindow::forgetAwayHeights()
{
    for (int row = 0; row < int(m_places.size()); ++row) {
        Place &place = m_places[size_t(row)];
        place.estimated = kUnknown;
        // Shown blocks keep their height until their views report a new one, so they do not jump
        // to an estimate in between.
        if (row < m_first || row >= m_last) place.measured = kUnknown;
    }
    restack();
    scheduleFit();
}

// Moves the window to the blocks near view after the current changes have settled: doing
// it at once would take a view away while its own height is being read.
void AnswerBlockWindow::scheduleFit()
{
    // Several changes in one pass of the event loop lead to a single fit.
    if (m_fitPending) return;
    m_fitPending = true;
    QMetaObject::invokeMethod(this, &AnswerBlockWindow::fit, Qt::QueuedConnection);
}

void AnswerBlockWindow::fit()
{
    // Cleared before the move, so that a height reported during it can schedule another fit.
    m_fitPending = false;
    moveWindow(false);
}

// `arrived` tells that blocks have just come in by a reset or an insertion; only then may the
// window start at the end of the answer.
void AnswerBlockWindow::moveWindow(bool arrived)
{
    const qreal top = m_viewportTop - m_margin;
    const qreal bottom = m_viewportBottom + m_margin;
    int first = 0;
    const int count = int(m_places.size());
    // Skips blocks that end above the range; the next loop takes those that start within it. With
    // tops 0, 110 and 220, heights of 100 and a range of 150 to 200, only row 1 is chosen.
    while (first < count && m_places[size_t(first)].top + heightOf(first) < top)
        ++first;
    int last = first;
    while (last < count && m_places[size_t(last)].top <= bottom)
        ++last;
    if (arrived && m_first == m_last && last < count) {
        // An answer is seen from its end: the blocks that came with nothing shown start
        // with the last ones, until the view has followed them.
        first = std::max(0, count - kShownAtOnce);
        // With 40 blocks this shows rows 28 to 39. The scheduled fit then corrects the choice by
        // the real viewport.
        last = count;
        scheduleFit();
    }

    if (first >= m_last || last <= m_first) {
        // Nothing shown stays.
        if (m_last > m_first) {
            beginRemoveRows({}, 0, m_last - m_first - 1);
            // The bounds change between the begin and end calls, here and below, because
            // rowCount() is computed from them and views expect the new count at the end call.
            m_first = m_last = first;
            endRemoveRows();
        }
        // The empty window is placed at `first`, so the insertion at the end of this function can
        // fill it in one step.
        m_first = m_last = first;
    } else {
        // Where old and new ranges overlap, the common rows keep their views. Going from rows 5–9
        // to 7–11 removes window rows 0–1 and then inserts 3–4.
        if (last < m_last) {
            beginRemoveRows({}, last - m_first, m_last - m_first - 1);
            m_last = last;
            endRemoveRows();
        }
        if (first > m_first) {
            beginRemoveRows({}, 0, first - m_first - 1);
            m_first = first;
            endRemoveRows();
        }
    }
    if (first < m_first) {
        beginInsertRows({}, 0, m_first - first - 1);
        m_first = first;
        endInsertRows();
    }
    if (last > m_last) {
        beginInsertRows({}, m_last - m_first, last - m_first - 1);
        m_last = last;
        endInsertRows();
    }
    // Whether a block is shown affects its height, so the tops may have changed with the window.
    restack();
}

void AnswerBlockWindow::blocksReset()
{
    beginResetModel();
    // m_places must have one entry for each source row before restack() and moveWindow() use it.
    m_places.assign(m_blocks ? size_t(m_blocks->rowCount()) : 0, Place{});
    // An empty window lets moveWindow(true) begin with the last blocks.
    m_first = m_last = 0;
    endResetModel();
    restack();
    moveWindow(true);
}

void AnswerBlockWindow::blocksInserted(int first, int last)
{
    const int added = last - first + 1;
    // The new places go in first, so that the indexes used below match the block model again.
    m_places.insert(m_places.begin() + first, size_t(added), Place{});
    if (first > m_first && first < m_last) {
        // Inside the window: shown with their neighbours.
        beginInsertRows({}, first - m_first, last - m_first);
        m_last += added;
        endInsertRows();
    } else if (first <= m_first && m_last > m_first) {
        // The insertion lies before the shown blocks, so the window slides along: two blocks added
        // at row 3 turn rows 5–9 into 7–11. The views stay and only their row numbers change.
        m_first += added;
        m_last += added;
        Q_EMIT dataChanged(index(0), index(m_last - m_first - 1), {RowRole});
    } else if (first <= m_first) {
        // With nothing shown there is only a position to move. Blocks added at or behind the
        // window's end change no bounds; moveWindow() decides about them.
        m_first = m_last = m_first + added;
    }
    restack();
    moveWindow(true);
}

void AnswerBlockWindow::blocksRemoved(int first, int last)
{
    const int removed = last - first + 1;
    // Has to be read before m_first changes below.
    const bool shifts = first < m_first;
    m_places.erase(m_places.begin() + first, m_places.begin() + last + 1);
    // The removed rows that are shown. With rows 5–9 shown and 3–6 removed these are 5 and 6,
    // which are window rows 0 and 1; the window then covers rows 3–5.
    const int shownFrom = std::max(first, m_first);
    const int shownTo = std::min(last + 1, m_last);
    // Maps a window bound to its place after the removal. With rows 4–6 gone, 2 stays 2, 5 becomes
    // 4 and 9 becomes 6.
    const auto shifted = [&](int row) {
        return row <= first ? row : row > last ? row - removed : first;
    };
    if (shownFrom < shownTo) {
        beginRemoveRows({}, shownFrom - m_first, shownTo - m_first - 1);
        m_first = shifted(m_first);
        m_last = shifted(m_last);
        endRemoveRows();
    } else {
        m_first = shifted(m_first);
        m_last = shifted(m_last);
    }
    if (shifts && m_last > m_first)
        Q_EMIT dataChanged(index(0), index(m_last - m_first - 1), {RowRole});
    restack();
    moveWindow(false);
}

void AnswerBlockWindow::blocksChangedData(int first, int last, const QList<int> &roles)
{
    for (int row = first; row <= last; ++row) {
        Place &place = m_places[size_t(row)];
        // The estimate came from the old content, so it is dropped for shown blocks too and made
        // again when needed.
        place.estimated = kUnknown;
        // A shown block's view measures its new content itself.
        if (row < m_first || row >= m_last) place.measured = kUnknown;
    }
    // The change is cut to the shown rows and passed on in window rows, with the same roles;
    // changes out of view notify nobody.
    const int shownFrom = std::max(first, m_first);
    const int shownTo = std::min(last + 1, m_last);
    if (shownFrom < shownTo)
        Q_EMIT dataChanged(index(shownFrom - m_first), index(shownTo - m_first - 1), roles);
    restack();
    // The fit waits, since shown views may still report new heights for the changed content.
    scheduleFit();
}

int AnswerBlockWindow::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is one of its items, and items have no children.
    return parent.isValid() ? 0 : m_last - m_first;
}

QVariant AnswerBlockWindow::data(const QModelIndex &index, int role) const
{
    if (!m_blocks ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Views count rows within the window, while m_places and the block model count from the
    // answer's start.
    const int row = m_first + index.row();
    switch (role) {
    case RowRole:
        return row;
    case TopRole:
        return m_places[size_t(row)].top;
    }
    // Other roles go to the block model under the same number, so KindRole and BlockRole must mean
    // the same in both models.
    return m_blocks->index(row).data(role);
}

QHash<int, QByteArray> AnswerBlockWindow::roleNames() const
{
    // Delegates read TopRole under the name "offset".
    return {{KindRole, "kind"}, {BlockRole, "block"}, {RowRole, "row"}, {TopRole, "offset"}};
}
