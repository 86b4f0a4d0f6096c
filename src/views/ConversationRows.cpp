/*
 * Presents the history model and the answer in progress as one list, with history rows keeping
 * their own numbers and the answer, if shown, right after them. The state's signals lead to
 * followAnswer(), which feeds the block model first and then derives the flags and the extra row
 * from it. Insertions in the history are passed on in two halves, and the second half decides
 * whether a new message is the finished answer or a separate row. Row counts are computed live
 * from the history, so m_showsAnswer has to change at exactly the right point between the begin
 * and end calls.
 */
#include "ConversationRows.h"

#include "core/AppState.h"
#include "core/MessageRoles.h"
#include "platform/MemoryRelease.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {
using Roles = RecordRoles<ChatMessage>;
// Long enough for the views of the cleared conversation to have been deleted.
constexpr auto kReleaseDelay = std::chrono::milliseconds(500);
} // namespace

ConversationRows::ConversationRows(QObject *parent)
    : QAbstractListModel(parent), m_answerBlocks(new AnswerBlockModel(this))
{
    m_release.setSingleShot(true);
    m_release.setInterval(kReleaseDelay);
    // Garbage collection comes first, since memory still held by uncollected objects could not be
    // given back. qmlEngine() is null for an object not created by QML, hence the check.
    connect(&m_release, &QTimer::timeout, this, [this] {
        // The script engine frees the views' objects only when it collects.
        if (QQmlEngine *engine = qmlEngine(this)) engine->collectGarbage();
        MemoryRelease::releaseFreedMemory();
    });
    // The model listens to its own signals, so every way of losing rows is covered, including
    // removal of the answer row.
    connect(this, &QAbstractItemModel::modelReset, this, &ConversationRows::releaseWhenEmptied);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ConversationRows::releaseWhenEmptied);
}

ConversationRows::~ConversationRows() = default;

void ConversationRows::setState(AppState *state)
{
    if (state == m_state) return;
    beginResetModel();
    if (m_state) {
        // The old state and its history are separate senders, and both must be cut off or their
        // later signals would alter rows that now belong to the new state.
        disconnect(m_state, nullptr, this, nullptr);
        disconnect(m_state->messageHistoryModel(), nullptr, this, nullptr);
    }
    m_state = state;
    m_showsAnswer = false;
    forgetKeptBlocks();
    endResetModel();
    if (m_state) {
        QAbstractItemModel *history = m_state->messageHistoryModel();
        connect(history, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) {
                    historyRowsAboutToBeInserted(first, last);
                });
        connect(history, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) {
                    historyRowsInserted(first, last);
                });
        // The history is append-only; anything else (its clearing) starts over.
        connect(history, &QAbstractItemModel::modelAboutToBeReset, this,
                &ConversationRows::beginResetModel);
        connect(history, &QAbstractItemModel::modelReset, this, [this] {
            // Kept block models are keyed by row number, and numbering starts again after a reset;
            // a leftover entry would attach an old answer's blocks to a new message.
            forgetKeptBlocks();
            endResetModel();
        });
        connect(m_state, &AppState::isStreamingChanged, this, &ConversationRows::followAnswer);
        connect(m_state, &AppState::currentStreamingResponseChanged, this,
                &ConversationRows::followAnswer);
        beginResetModel();
        endResetModel();
        // The new state may already be in the middle of an answer, for which no change signal
        // would come.
        followAnswer();
    }
    Q_EMIT stateChanged();
}

int ConversationRows::historyCount() const
{
    return m_state ? m_state->messageHistoryModel()->rowCount() : 0;
}

void ConversationRows::followAnswer()
{
    // This comes before the flags because they are read back from the block model's text.
    m_answerBlocks->setMarkdown(m_state ? m_state->currentStreamingResponse() : QString());
    const bool hasText = !m_answerBlocks->markdown().isEmpty();
    if (hasText != m_hasAnswerText) {
        m_hasAnswerText = hasText;
        Q_EMIT hasAnswerTextChanged();
    }
    // A finished answer moves into the history; only a failure stays behind.
    const bool isError = hasText && m_state && !m_state->isStreaming() &&
                         m_answerBlocks->markdown().startsWith(u"Error: "_s);
    if (isError != m_answerIsError) {
        m_answerIsError = isError;
        Q_EMIT answerIsErrorChanged();
    }
    // The row is there from the start of streaming, before any text, and stays after the end for
    // as long as text is left.
    setAnswerShown(hasText || (m_state && m_state->isStreaming()));
}

void ConversationRows::setAnswerShown(bool shown)
{
    if (shown == m_showsAnswer) return;
    // The answer row follows the history, so its index equals the history's count: with 4 messages
    // it is row 4.
    const int row = historyCount();
    if (shown) {
        beginInsertRows({}, row, row);
        m_showsAnswer = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        m_showsAnswer = false;
        endRemoveRows();
    }
    Q_EMIT showsAnswerInProgressChanged();
}

// The finished answer arrives in the history as the row right where its answer row is,
// with the text that row shows.
bool ConversationRows::takesAnswerOver(int historyRow) const
{
    // An answer still streaming, or one showing a failure, is never taken over. Otherwise role and
    // text must both match, so a user message arriving meanwhile counts as a separate row.
    if (!m_showsAnswer || !m_state || m_state->isStreaming() || m_answerIsError) return false;
    const QModelIndex added = m_state->messageHistoryModel()->index(historyRow, 0);
    return added.data(Roles::MessageRole).toString() == u"assistant"_s &&
           added.data(Roles::Content).toString() == m_answerBlocks->markdown();
}

void ConversationRows::historyRowsAboutToBeInserted(int first, int last)
{
    // Whether the new row takes the answer's row over can be told only once it is there.
    if (m_showsAnswer && first == last) return;
    beginInsertRows({}, first, last);
}

void ConversationRows::historyRowsInserted(int first, int last)
{
    // This must be the same test as in historyRowsAboutToBeInserted(), with m_showsAnswer
    // unchanged in between, or the begin and end calls would not pair up.
    if (!(m_showsAnswer && first == last)) {
        endInsertRows();
        return;
    }
    if (!takesAnswerOver(first)) {
        // Told late, so the row is reported before the answer row shifts: for the views
        // the history grew by a row in front of the answer's.
        m_showsAnswer = false;
        // The history has already grown here, and clearing the flag hides that from rowCount().
        // With 4 messages and the answer there were 5 rows; now 5 messages without the answer
        // still give 5, and setting the flag again makes 6 before the insertion ends.
        beginInsertRows({}, first, first);
        m_showsAnswer = true;
        endInsertRows();
        return;
    }
    // The answer's row is now the history's last row, and keeps its block model.
    m_keptBlocks.insert(first, m_answerBlocks);
    // The next answer needs a model of its own, since feeding the old one would overwrite the
    // finished message.
    m_answerBlocks = new AnswerBlockModel(this);
    m_showsAnswer = false;
    // No insertion is reported because the count is the same: 4 messages and the answer were 5
    // rows, as are 5 messages. Only the row's data differs, now read from the history.
    const QModelIndex row = index(first);
    Q_EMIT dataChanged(row, row);
    Q_EMIT showsAnswerInProgressChanged();
}

void ConversationRows::releaseBlocks(AnswerBlockModel *blocks)
{
    for (auto kept = m_keptBlocks.begin(); kept != m_keptBlocks.end(); ++kept) {
        // The view passes its model, not a row, so the entry is found by pointer. A model that is
        // not kept, such as the one of the answer in progress, is left alone.
        if (kept.value() != blocks) continue;
        m_keptBlocks.erase(kept);
        blocks->deleteLater();
        return;
    }
}

void ConversationRows::forgetKeptBlocks()
{
    for (AnswerBlockModel *blocks : std::as_const(m_keptBlocks))
        blocks->deleteLater();
    m_keptBlocks.clear();
}

void ConversationRows::releaseWhenEmptied()
{
    // Starting a running timer restarts it, so several removals in quick succession lead to one
    // release.
    if (rowCount() == 0) m_release.start();
}

int ConversationRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : historyCount() + (m_showsAnswer ? 1 : 0);
}

QVariant ConversationRows::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    if (row < historyCount()) {
        switch (role) {
        case BlocksRole:
            // A row without a kept model yields a null pointer.
            return QVariant::fromValue(m_keptBlocks.value(row));
        case InProgressRole:
            return false;
        }
        // m_state is set here, because without it historyCount() is 0 and no row gets this far.
        return m_state->messageHistoryModel()->index(row, 0).data(role);
    }
    // The answer row has no content of its own to offer; its text is reached through the block
    // model.
    switch (role) {
    case Roles::MessageRole:
        return u"streaming"_s;
    case Roles::Content:
    case Roles::ImageBase64:
        return QString();
    case BlocksRole:
        return QVariant::fromValue(m_answerBlocks);
    case InProgressRole:
        return true;
    }
    return {};
}

QHash<int, QByteArray> ConversationRows::roleNames() const
{
    QHash<int, QByteArray> names = Roles::names();
    names.insert(BlocksRole, "blocks");
    names.insert(InProgressRole, "inProgress");
    return names;
}
