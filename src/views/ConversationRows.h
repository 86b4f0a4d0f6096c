#pragma once

#include "core/AppState.h"
#include "render/AnswerBlockModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

// The conversation as its list view shows it: the history's messages, then one more row
// (role "streaming") while an answer is in progress or not yet moved into the history.
// That row's bubble reads the answer from a block model fed here, so the row itself
// never changes. When the answer moves into the history, its row stays where it is and
// becomes that history row, with the same block model: its view is kept as it is
// instead of being rebuilt block by block. When the conversation is cleared, the memory
// its views took is given back.
class ConversationRows : public QAbstractListModel {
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
public:
    // The history's roles, and:
    enum Role {
        // The row's block model: the answer in progress's, or the one a finished answer
        // kept from streaming while its view is there; null otherwise (the view parses
        // the content itself).
        BlocksRole = Qt::UserRole + 100,
        // Whether the row is the answer in progress.
        InProgressRole,
    };

    explicit ConversationRows(QObject *parent = nullptr);
    ~ConversationRows() override;

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    bool showsAnswerInProgress() const { return m_showsAnswer; }
    bool hasAnswerText() const { return m_hasAnswerText; }
    bool answerIsError() const { return m_answerIsError; }

    // Called by a row's view as it goes: the block model it kept from streaming is no
    // longer needed (a later view of the row parses its content again).
    Q_INVOKABLE void releaseBlocks(AnswerBlockModel *blocks);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void stateChanged();
    void showsAnswerInProgressChanged();
    void hasAnswerTextChanged();
    void answerIsErrorChanged();

private:
    int historyCount() const;
    void followAnswer();
    void setAnswerShown(bool shown);
    void historyRowsAboutToBeInserted(int first, int last);
    void historyRowsInserted(int first, int last);
    bool takesAnswerOver(int historyRow) const;
    void forgetKeptBlocks();
    void releaseWhenEmptied();

    QPointer<AppState> m_state;
    // The answer in progress's blocks; replaced by a fresh model when a finished answer
    // takes it into the history.
    AnswerBlockModel *m_answerBlocks = nullptr;
    // History rows whose views still show the block model they streamed with.
    QHash<int, AnswerBlockModel *> m_keptBlocks;
    QTimer m_release;
    bool m_showsAnswer = false;
    // Set while the history's new row is the finished answer taking over its row.
    bool m_takingOver = false;
    bool m_hasAnswerText = false;
    bool m_answerIsError = false;
};
