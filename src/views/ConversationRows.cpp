#include "ConversationRows.h"

#include "core/AppState.h"
#include "core/MessageRoles.h"
#include "platform/MemoryRelease.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {
// Long enough for the views of the cleared conversation to have been deleted.
constexpr auto kReleaseDelay = std::chrono::milliseconds(500);
} // namespace

ConversationRows::ConversationRows(QObject *parent) : QConcatenateTablesProxyModel(parent)
{
    m_release.setSingleShot(true);
    m_release.setInterval(kReleaseDelay);
    connect(&m_release, &QTimer::timeout, this, [this] {
        // The script engine frees the views' objects only when it collects.
        if (QQmlEngine *engine = qmlEngine(this)) engine->collectGarbage();
        MemoryRelease::releaseFreedMemory();
    });
    connect(this, &QAbstractItemModel::modelReset, this, &ConversationRows::releaseWhenEmptied);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ConversationRows::releaseWhenEmptied);
}

ConversationRows::~ConversationRows() = default;

void ConversationRows::setState(AppState *state)
{
    if (state == m_state) return;
    if (m_state) {
        disconnect(m_state, nullptr, this, nullptr);
        removeSourceModel(m_state->messageHistoryModel());
        removeSourceModel(&m_answerRow);
    }
    m_state = state;
    if (m_state) {
        addSourceModel(m_state->messageHistoryModel());
        addSourceModel(&m_answerRow);
        connect(m_state, &AppState::isStreamingChanged, this, &ConversationRows::followAnswer);
        connect(m_state, &AppState::currentStreamingResponseChanged, this,
                &ConversationRows::followAnswer);
        followAnswer();
    }
    Q_EMIT stateChanged();
}

void ConversationRows::followAnswer()
{
    m_answerBlocks.setMarkdown(m_state ? m_state->currentStreamingResponse() : QString());
    const bool hasText = !m_answerBlocks.markdown().isEmpty();
    if (hasText != m_hasAnswerText) {
        m_hasAnswerText = hasText;
        Q_EMIT hasAnswerTextChanged();
    }
    // A finished answer moves into the history; only a failure stays behind.
    const bool isError = hasText && m_state && !m_state->isStreaming() &&
                         m_answerBlocks.markdown().startsWith(u"Error: "_s);
    if (isError != m_answerIsError) {
        m_answerIsError = isError;
        Q_EMIT answerIsErrorChanged();
    }
    if (m_answerRow.setShown(hasText || (m_state && m_state->isStreaming())))
        Q_EMIT showsAnswerInProgressChanged();
}

void ConversationRows::releaseWhenEmptied()
{
    if (rowCount() == 0) m_release.start();
}

QHash<int, QByteArray> ConversationRows::roleNames() const
{
    return RecordRoles<ChatMessage>::names();
}

bool ConversationRows::AnswerInProgressRow::setShown(bool shown)
{
    if (shown == m_shown) return false;
    if (shown) {
        beginInsertRows({}, 0, 0);
        m_shown = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, 0, 0);
        m_shown = false;
        endRemoveRows();
    }
    return true;
}

int ConversationRows::AnswerInProgressRow::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_shown ? 0 : 1;
}

QVariant ConversationRows::AnswerInProgressRow::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    using Roles = RecordRoles<ChatMessage>;
    switch (role) {
    case Roles::MessageRole:
        return u"streaming"_s;
    case Roles::Content:
    case Roles::ImageBase64:
        return QString();
    }
    return {};
}

QHash<int, QByteArray> ConversationRows::AnswerInProgressRow::roleNames() const
{
    return RecordRoles<ChatMessage>::names();
}
