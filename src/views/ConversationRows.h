#pragma once

#include "core/AppState.h"
#include "render/AnswerBlockModel.h"

#include <QAbstractListModel>
#include <QConcatenateTablesProxyModel>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

// The conversation as its list view shows it: the history's messages, then one more row
// (role "streaming") while an answer is in progress or not yet moved into the history.
// That row's bubble reads the answer from the store, so the row itself never changes.
// When the conversation is cleared, the memory its views took is given back.
class ConversationRows : public QConcatenateTablesProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *state READ state WRITE setState NOTIFY stateChanged)
    // Whether the row of the answer in progress is there.
    Q_PROPERTY(
        bool showsAnswerInProgress READ showsAnswerInProgress NOTIFY showsAnswerInProgressChanged)
    // Whether the answer in progress has any text yet. (Views read these flags rather
    // than the answer itself, which grows with every piece.)
    Q_PROPERTY(bool hasAnswerText READ hasAnswerText NOTIFY hasAnswerTextChanged)
    // Whether the row shows a failure ("Error: " and its description) in place of the
    // answer: what stays in the store's answer once the stream has ended.
    Q_PROPERTY(bool answerIsError READ answerIsError NOTIFY answerIsErrorChanged)
    // The blocks of the answer in progress, fed from the store here, so that the growing
    // text never passes through the views' script engine.
    Q_PROPERTY(AnswerBlockModel *answerInProgressBlocks READ answerInProgressBlocks CONSTANT)
public:
    explicit ConversationRows(QObject *parent = nullptr);
    ~ConversationRows() override;

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    bool showsAnswerInProgress() const { return m_answerRow.rowCount() > 0; }
    bool hasAnswerText() const { return m_hasAnswerText; }
    bool answerIsError() const { return m_answerIsError; }
    AnswerBlockModel *answerInProgressBlocks() { return &m_answerBlocks; }

    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void stateChanged();
    void showsAnswerInProgressChanged();
    void hasAnswerTextChanged();
    void answerIsErrorChanged();

private:
    // Zero or one row, following the store's answer in progress.
    class AnswerInProgressRow : public QAbstractListModel {
    public:
        // Whether the row came or went.
        bool setShown(bool shown);
        int rowCount(const QModelIndex &parent = {}) const override;
        QVariant data(const QModelIndex &index, int role) const override;
        QHash<int, QByteArray> roleNames() const override;

    private:
        bool m_shown = false;
    };

    void followAnswer();
    void releaseWhenEmptied();

    QPointer<AppState> m_state;
    AnswerInProgressRow m_answerRow;
    AnswerBlockModel m_answerBlocks;
    QTimer m_release;
    bool m_hasAnswerText = false;
    bool m_answerIsError = false;
};
