#pragma once

#include "core/BackgroundService.h"
#include "core/RelaySink.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <deque>

class AppState;
class QNetworkAccessManager;
class QNetworkReply;

// The desktop side of the phone relay. Owns the room code and its key, polls the room
// every 1.2 s while listening and turns the phone's messages into AppState operations,
// and posts the desktop's messages in call order, one at a time. All of it runs on the
// main thread (QNetworkAccessManager), so AppState is only touched there.
class GlobalRelaySyncService : public QObject, public RelaySink, public BackgroundService {
    Q_OBJECT
    Q_PROPERTY(QString roomCode READ roomCode NOTIFY roomCodeChanged)
    Q_PROPERTY(QString movedFromRoom READ movedFromRoom NOTIFY movedFromRoomChanged)

public:
    static constexpr std::chrono::milliseconds kPollInterval{1200};
    static constexpr std::chrono::seconds kRequestTimeout{60};
    // Queued stream chunks merge up to this size; the relay accepts 16 KiB of text.
    static constexpr qsizetype kMaxMergedChunkBytes = 4096;
    // Past this many waiting posts the oldest chunk of the current answer gives way;
    // commands and chat lines are never dropped.
    static constexpr std::size_t kMaxQueuedPosts = 256;

    // Reads (or makes) the room from `settings` and attaches itself to `state` as its
    // relay sink. They and `network` must outlive the service.
    GlobalRelaySyncService(AppState &state, QSettings &settings, QNetworkAccessManager &network,
                           QString apiBase, QObject *parent = nullptr);
    ~GlobalRelaySyncService() override;

    // The process-wide instance, on AppState::shared() and its settings.
    static GlobalRelaySyncService *shared();

    void start() override;
    void stop() override;

    void send(const QJsonObject &message) override;
    QString roomCode() const override { return m_roomCode; }
    QString roomKey() const override { return m_roomKey; }
    void deleteMessagesFromDatabase() override;

    Q_INVOKABLE void setRoomCode(const QString &code);
    Q_INVOKABLE void generateNewRoom();
    Q_INVOKABLE void sendLiveChatMessageFromMac(const QString &text);
    // The room the relay refused (someone else holds its code), until the notice is
    // dismissed or the room is changed by hand; empty otherwise.
    QString movedFromRoom() const { return m_movedFromRoom; }
    Q_INVOKABLE void dismissRoomMovedNotice();

    QString apiBase() const { return m_apiBase; }
    bool isListening() const { return m_isListening; }
    qint64 lastMessageId() const { return m_lastMessageId; }
    bool hasPendingPosts() const { return m_inFlight || !m_queue.empty(); }
    std::size_t queuedPosts() const { return m_queue.size(); }

Q_SIGNALS:
    void roomCodeChanged();
    void movedFromRoomChanged();
    // A phone "ai_query": the chat client answers it (the answer streams back itself).
    void aiQueryRequested(const QString &prompt);
    // After each poll answer has been applied; `status` is the HTTP status, 0 without one.
    void pollFinished(int status);
    // Every queued post has been delivered or given up.
    void postsSettled();

private:
    struct Post {
        QUrl url;
        QString roomKey;
        QJsonObject body;
        int attempts = 0;
    };

    void switchRoom(const QString &code, const QString &key);
    void persistRoom();
    void persistLastMessageId();
    void poll();
    void onPollFinished(QNetworkReply *reply);
    // Applies a 200 answer; true when the next poll should go out at once.
    bool applyPollAnswer(const QJsonObject &answer);
    void applyRecords(const QJsonArray &records);
    void moveToNewRoom();
    void actOnPhoneMessage(const QString &type, const QString &text);
    void enqueue(Post post);
    void dropOldestAnswerChunk();
    void postNext();
    void onPostFinished(QNetworkReply *reply);

    AppState &m_state;
    QSettings &m_settings;
    QString m_apiBase;
    QNetworkAccessManager *m_network;
    QString m_roomCode;
    QString m_roomKey;
    QString m_movedFromRoom;
    bool m_isListening = false;
    qint64 m_lastMessageId = 0;
    QTimer m_pollTimer;
    QPointer<QNetworkReply> m_pollReply;
    std::deque<Post> m_queue;
    std::optional<Post> m_inFlight;
    QTimer m_retryTimer;
};
