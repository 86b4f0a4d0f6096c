#pragma once

#include "ChatStreamReader.h"
#include "MerrowError.h"
#include "core/AppConfig.h"
#include "core/ChatMessage.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <chrono>
#include <memory>
#include <optional>

class AppState;
class QNetworkAccessManager;
class QNetworkReply;

// Sends one question to the backend's chat endpoint and streams the answer into
// AppState. One answer streams at a time: a new question, or cancel(), first ends
// the running one, whose received part stays in the conversation.
class GroqService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{60000};
    static constexpr qsizetype kHistoryLimit = 20;

    GroqService(AppState &state, QNetworkAccessManager &network, AppConfig config,
                QObject *parent = nullptr);
    ~GroqService() override;

    static GroqService *shared();
    // The backend address or its token changed; the next request uses the new ones.
    void setConfig(AppConfig config) { m_config = std::move(config); }

    // Completes when the answer is in AppState; fails with a MerrowError (after the
    // store shows it) or is canceled when a newer question or cancel() ended it.
    QFuture<void> askStreaming(const QString &prompt, const std::optional<QString> &imageBase64,
                               const QString &model, const QString &systemPrompt,
                               const QList<ChatMessage> &history);

    // The prompt bar's, the voice's and the phone's call: model, system prompt and
    // history come from AppState at this moment; the store shows any failure.
    Q_INVOKABLE void ask(const QString &prompt, const QString &imageBase64 = QString());
    // Ends the running answer as if it had finished; no-op when none runs.
    Q_INVOKABLE void cancel();

    // Inactivity limit of a request; tests shorten it.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    struct Answer;

    void readAvailable(Answer &answer);
    void finishReply(Answer &answer);
    std::unique_ptr<Answer> takeActive();
    void succeed();
    void fail(const MerrowError &error);

    AppState &m_state;
    QNetworkAccessManager &m_network;
    AppConfig m_config;
    std::chrono::milliseconds m_timeout = kRequestTimeout;
    std::unique_ptr<Answer> m_active;
};
