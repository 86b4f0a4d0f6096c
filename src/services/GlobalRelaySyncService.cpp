/*
 * Links the desktop to a phone through a room on the relay. One half polls for records newer than
 * m_lastMessageId and applies the phone's to AppState; the other queues outgoing messages and
 * posts them one at a time, in order. Both use the room code and key, which are stored in the
 * settings together with the last id. A room change resets that id and restarts polling, while
 * queued posts keep the room they were made for. Each half has its own single-shot timer, so a
 * failing post does not delay polling.
 */
#include "GlobalRelaySyncService.h"

#include "core/AppState.h"
#include "core/SettingsValues.h"
#include "services/RelayProtocol.h"
#include "services/SharedNetwork.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
const QString kRoomCodeKey = u"MerrowAI_roomCode"_s;
const QString kRoomKeyKey = u"MerrowAI_roomKey"_s;
const QString kLastMessageIdKey = u"MerrowAI_lastMessageId"_s;
// An answer with this many records is taken as cut off, with more waiting behind it.
constexpr int kFullPage = 500;
// Refused connections (a backend still starting) are retried a few times; an answer
// that may have been stored (time-out, dropped connection) is not, to avoid doubles.
constexpr int kMaxAttempts = 5;
// Upper limit for the wait a server may ask for, so one answer cannot stall the queue for long.
constexpr std::chrono::seconds kMaxRetryAfter{30};

QNetworkRequest relayRequest(const QUrl &url, const QString &roomKey)
{
    QNetworkRequest request(url);
    request.setRawHeader(RelayProtocol::kRoomKeyHeader, roomKey.toLatin1());
    request.setTransferTimeout(
        int(std::chrono::milliseconds(GlobalRelaySyncService::kRequestTimeout).count()));
    return request;
}

int httpStatus(QNetworkReply *reply)
{
    // Gives 0 when no HTTP answer arrived, which matches none of the statuses tested by the
    // callers.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}
} // namespace

GlobalRelaySyncService::GlobalRelaySyncService(AppState &state, QSettings &settings,
                                               QNetworkAccessManager &network, QString apiBase,
                                               QObject *parent)
    : QObject(parent), m_state(state), m_settings(settings), m_apiBase(std::move(apiBase)),
      m_network(&network)
{
    // The paths appended later start with "/", so a slash kept here would be doubled.
    while (m_apiBase.endsWith(u'/'))
        m_apiBase.chop(1);
    // Single-shot, because the next poll is armed only once the last one has finished; a repeating
    // timer would fire during slow polls.
    m_pollTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &GlobalRelaySyncService::poll);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &GlobalRelaySyncService::postNext);

    const QString code = SettingsValues::readText(m_settings, kRoomCodeKey).value_or(QString());
    // A stored room is kept only with this prefix. If its key is not well formed, the code stays
    // but gets a new key, and the stored id is not read.
    if (code.startsWith(u"MRW-"_s)) {
        m_roomCode = code.toUpper();
        const QString key = SettingsValues::readText(m_settings, kRoomKeyKey).value_or(QString());
        if (RelayProtocol::isWellFormedRoomKey(key)) {
            m_roomKey = key;
            m_lastMessageId = qMax(0, m_settings.value(kLastMessageIdKey).toLongLong());
        } else {
            m_roomKey = RelayProtocol::makeRoomKey();
            persistRoom();
        }
    } else {
        m_roomCode = RelayProtocol::makeRoomCode();
        m_roomKey = RelayProtocol::makeRoomKey();
        persistRoom();
    }
    // Comes last, because whatever arrives through the sink is sent with the room code and key set
    // above.
    m_state.setRelaySink(this);
}

GlobalRelaySyncService::~GlobalRelaySyncService()
{
    m_state.setRelaySink(nullptr);
}

GlobalRelaySyncService *GlobalRelaySyncService::shared()
{
    // Created on the first call and never deleted, so this instance stays registered as the sink
    // until the process ends. AppState::shared() must exist by then.
    static GlobalRelaySyncService *instance = [] {
        AppState *state = AppState::shared();
        return new GlobalRelaySyncService(*state, state->settings(), sharedNetworkAccess(),
                                          state->config().backendBaseURL);
    }();
    return instance;
}

// --- room ------------------------------------------------------------------------------

void GlobalRelaySyncService::setRoomCode(const QString &code)
{
    // Typed codes are normalised before the comparison below: " mrw-7a " and "MRW-7A" are the same
    // room and keep the same key.
    const QString room = code.trimmed().toUpper();
    if (room.isEmpty()) return;
    // A new room gets a new key; the same room keeps the key it is bound to.
    switchRoom(room, room == m_roomCode ? m_roomKey : RelayProtocol::makeRoomKey());
}

void GlobalRelaySyncService::generateNewRoom()
{
    m_state.clearAllLocalOnly();
    // Has to precede switchRoom(): the clear request is built from the current code and key, and
    // would otherwise go to the new room.
    deleteMessagesFromDatabase();
    switchRoom(RelayProtocol::makeRoomCode(), RelayProtocol::makeRoomKey());
}

void GlobalRelaySyncService::switchRoom(const QString &code, const QString &key)
{
    // A notice about an earlier move no longer applies once the room changes again.
    dismissRoomMovedNotice();
    m_roomCode = code;
    m_roomKey = key;
    m_lastMessageId = 0;
    persistRoom();
    Q_EMIT roomCodeChanged();
    m_state.notifyRoomCodeChanged();
    // start() returns at once while listening, so stop() must come first; it also aborts the poll
    // still out for the old room. Polling runs after a switch even if it was off before.
    stop();
    start();
}

void GlobalRelaySyncService::moveToNewRoom()
{
    // Someone else bound this code first (a new code, or one that expired while the
    // desktop was away): carry on in a fresh room of our own, which the phone has to be
    // paired with anew.
    const QString taken = m_roomCode;
    std::printf("[Relay] Room %s is taken; moving to a new room\n", qPrintable(taken));
    std::fflush(stdout);
    switchRoom(RelayProtocol::makeRoomCode(), RelayProtocol::makeRoomKey());
    // Set after switchRoom(), which clears any earlier notice and would clear this one too.
    m_movedFromRoom = taken;
    Q_EMIT movedFromRoomChanged();
}

void GlobalRelaySyncService::dismissRoomMovedNotice()
{
    if (m_movedFromRoom.isEmpty()) return;
    m_movedFromRoom.clear();
    Q_EMIT movedFromRoomChanged();
}

void GlobalRelaySyncService::persistRoom()
{
    m_settings.setValue(kRoomCodeKey, m_roomCode);
    m_settings.setValue(kRoomKeyKey, m_roomKey);
    m_settings.setValue(kLastMessageIdKey, m_lastMessageId);
    // Writes the file out now, so that it exists when its permissions are set below.
    m_settings.sync();
    // The folder is already private; the file holding the key is made so too.
    if (QFile::exists(m_settings.fileName()))
        QFile::setPermissions(m_settings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

void GlobalRelaySyncService::persistLastMessageId()
{
    m_settings.setValue(kLastMessageIdKey, m_lastMessageId);
    // Written at once, since the next run polls from this id.
    m_settings.sync();
}

// --- polling ---------------------------------------------------------------------------

void GlobalRelaySyncService::start()
{
    if (m_isListening) return;
    m_isListening = true;
    poll();
}

void GlobalRelaySyncService::stop()
{
    m_isListening = false;
    m_pollTimer.stop();
    if (QNetworkReply *reply = m_pollReply) {
        // Cleared before abort(), which delivers finished() immediately: onPollFinished() then
        // sees a reply that is not current and only deletes it.
        m_pollReply = nullptr;
        reply->abort();
    }
}

void GlobalRelaySyncService::poll()
{
    // At most one poll is out at a time, so answers cannot be applied out of order.
    if (!m_isListening || m_pollReply) return;
    QUrl url(m_apiBase + u"/v1/remote/poll?room="_s +
             QString::fromLatin1(QUrl::toPercentEncoding(m_roomCode)) + u"&after_id="_s +
             QString::number(m_lastMessageId));
    // The timer keeps running on an invalid address, so polling goes on without a request being
    // sent.
    if (!url.isValid()) {
        m_pollTimer.start(kPollInterval);
        return;
    }
    QNetworkReply *reply = m_network->get(relayRequest(url, m_roomKey));
    m_pollReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onPollFinished(reply); });
}

void GlobalRelaySyncService::onPollFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_pollReply) return; // aborted by a stop or a room change
    m_pollReply = nullptr;

    const int status = httpStatus(reply);
    bool pollAtOnce = false;
    if (status == 200) {
        pollAtOnce = applyPollAnswer(QJsonDocument::fromJson(reply->readAll()).object());
    } else if (status == 403) {
        Q_EMIT pollFinished(status);
        moveToNewRoom();
        // moveToNewRoom() has already started a poll for the new room, so no timer is armed here.
        return;
    }
    Q_EMIT pollFinished(status);
    // A record just applied or a pollFinished() handler may have stopped polling or switched
    // rooms; in the latter case the new room's poll is already out. Failed polls simply wait for
    // the usual interval.
    if (m_isListening && !m_pollReply)
        m_pollTimer.start(pollAtOnce ? std::chrono::milliseconds(0) : kPollInterval);
}

bool GlobalRelaySyncService::applyPollAnswer(const QJsonObject &answer)
{
    // The relay tells the highest id it ever gave. One below ours means our id came from
    // another backend or from before its database was reset: every new record would look
    // old, so the room is read again from its start.
    if (const auto relayLastId = RelayProtocol::recordId(answer.value(u"last_id"_s));
        relayLastId && *relayLastId < m_lastMessageId) {
        std::printf("[Relay] The relay's ids end at %lld, below ours (%lld); reading the room "
                    "from its start\n",
                    static_cast<long long>(*relayLastId), static_cast<long long>(m_lastMessageId));
        std::fflush(stdout);
        // With our id at 900 and the relay's at 12, the id returns to 0 and this answer's messages
        // are left unread; returning true asks for the room again without delay.
        m_lastMessageId = 0;
        persistLastMessageId();
        return true;
    }
    const QJsonValue messages = answer.value(u"messages"_s);
    if (!messages.isArray()) return false;
    const QJsonArray records = messages.toArray();
    applyRecords(records);
    // 500 records ask for the next page at once; 499 wait for the usual interval.
    return records.size() >= kFullPage;
}

void GlobalRelaySyncService::applyRecords(const QJsonArray &records)
{
    const qint64 before = m_lastMessageId;
    const QString room = m_roomCode;
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        // The id rises before the record is acted on. If the action switches rooms, the id has
        // been reset to 0, and raising it afterwards would carry the old room's id into the new
        // one. Records from any sender move it: starting at 5, the ids 7, 9 and 8 leave 9.
        if (const auto id = RelayProtocol::recordId(record.value(u"id"_s));
            id && *id > m_lastMessageId)
            m_lastMessageId = *id;
        if (record.value(u"sender"_s).toString() ==
            QLatin1StringView(RelayProtocol::kSenderPhone)) {
            const QJsonValue type = record.value(u"type"_s);
            if (type.isString())
                actOnPhoneMessage(type.toString(), record.value(u"text"_s).toString());
        }
        // Returning without saving is right here, because switchRoom() has already stored the new
        // room's id.
        if (m_roomCode != room) return; // a command switched rooms; the rest belongs to the old one
    }
    if (m_lastMessageId != before) persistLastMessageId();
}

void GlobalRelaySyncService::actOnPhoneMessage(const QString &type, const QString &text)
{
    if (type == u"live_chat"_s) {
        if (text.isEmpty()) return;
        m_state.addLiveChatMessage(text, QLatin1StringView(RelayProtocol::kSenderPhone));
        // The message has arrived, so the typing preview it came from is emptied.
        m_state.setLiveRemoteTyping(QString());
        if (const auto url = RelayProtocol::openableChatURL(text)) m_state.openWebURL(*url);
    } else if (type == u"open_url"_s) {
        if (!text.isEmpty()) m_state.openWebURL(text);
    } else if (type == u"live_typing"_s) {
        // An empty text is passed on as well, which clears the preview.
        m_state.setLiveRemoteTyping(text);
    } else if (type == u"ai_query"_s) {
        if (text.isEmpty()) return;
        m_state.setLiveRemoteTyping(QString());
        Q_EMIT aiQueryRequested(text);
    } else if (type == u"toggle_hud"_s) {
        m_state.toggleOverlayVisibility();
    } else if (type == u"toggle_click_through"_s) {
        m_state.toggleClickThrough();
    } else if (type == u"trigger_snip"_s) {
        m_state.triggerSnipping();
    } else if (type == u"clear"_s) {
        // Clears on this side without enqueueing a clear request, as the phone's command needs no
        // answer.
        m_state.clearAllLocalOnly();
    }
}

// --- posting ---------------------------------------------------------------------------

void GlobalRelaySyncService::send(const QJsonObject &message)
{
    const QJsonObject envelope = RelayProtocol::sendEnvelope(m_roomCode, message);
    if (envelope.value(u"type"_s).toString() == u"clear"_s)
        return; // clearing goes through the clear endpoint only
    // Address, key and envelope are fixed at this point, so a message still waiting when the room
    // changes goes to the room it was written for.
    enqueue({QUrl(m_apiBase + u"/v1/remote/send"_s), m_roomKey, envelope});
}

void GlobalRelaySyncService::sendLiveChatMessageFromMac(const QString &text)
{
    // Added here directly, because applyRecords() acts only on the phone's records and would not
    // show the desktop's own.
    m_state.addLiveChatMessage(text, QLatin1StringView(RelayProtocol::kSenderDesktop));
    send({{u"type"_s, u"live_chat"_s},
          {u"sender"_s, QLatin1StringView(RelayProtocol::kSenderDesktop)},
          {u"text"_s, text}});
}

void GlobalRelaySyncService::deleteMessagesFromDatabase()
{
    if (m_roomCode.isEmpty()) return;
    enqueue(
        {QUrl(m_apiBase + u"/v1/remote/clear"_s), m_roomKey, RelayProtocol::clearBody(m_roomCode)});
}

void GlobalRelaySyncService::enqueue(Post post)
{
    if (!post.url.isValid()) return;
    // Only a post still waiting may grow; the one in flight is on the wire already.
    if (!m_queue.empty() && m_queue.back().roomKey == post.roomKey &&
        m_queue.back().url == post.url &&
        RelayProtocol::mergeStreamChunk(m_queue.back().body, post.body, kMaxMergedChunkBytes))
        return;
    // Only answer chunks are given up to make room; other posts are kept even beyond the limit.
    if (m_queue.size() >= kMaxQueuedPosts) dropOldestAnswerChunk();
    m_queue.push_back(std::move(post));
    postNext();
}

void GlobalRelaySyncService::dropOldestAnswerChunk()
{
    // The current answer's chunks follow its start; with the start already posted, every
    // queued chunk is the current answer's.
    const auto start = std::find_if(m_queue.rbegin(), m_queue.rend(), [](const Post &post) {
        return post.body.value(u"type"_s).toString() == u"stream_start"_s;
    });
    const auto chunk = std::find_if(start.base(), m_queue.end(), [](const Post &post) {
        return RelayProtocol::isStreamChunk(post.body);
    });
    if (chunk != m_queue.end()) m_queue.erase(chunk);
}

void GlobalRelaySyncService::postNext()
{
    // One post at a time keeps the order. While a retry is pending, new posts only queue up, and
    // the timer's call resumes sending.
    if (m_inFlight || m_retryTimer.isActive()) return;
    if (m_queue.empty()) {
        Q_EMIT postsSettled();
        return;
    }
    m_inFlight = std::move(m_queue.front());
    m_queue.pop_front();
    QNetworkRequest request = relayRequest(m_inFlight->url, m_inFlight->roomKey);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    QNetworkReply *reply =
        m_network->post(request, QJsonDocument(m_inFlight->body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onPostFinished(reply); });
}

void GlobalRelaySyncService::onPostFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // Taken out before anything else, because postNext() sends nothing while m_inFlight is set.
    Post post = std::move(*m_inFlight);
    m_inFlight.reset();

    const int status = httpStatus(reply);
    std::optional<std::chrono::milliseconds> retryIn;
    if (status == 429 || status == 503) {
        // A missing header or one that is not a number reads as 0 and becomes one second; 120
        // becomes 30. These waits do not count towards kMaxAttempts.
        const qint64 seconds = reply->rawHeader("Retry-After").toLongLong();
        retryIn = std::chrono::seconds(std::clamp<qint64>(seconds, 1, kMaxRetryAfter.count()));
    } else if (reply->error() == QNetworkReply::ConnectionRefusedError &&
               ++post.attempts < kMaxAttempts) {
        // The wait grows with each refusal: counting from 0, four refusals wait 1, 2, 3 and 4
        // seconds, and the fifth gives the post up.
        retryIn = std::chrono::seconds(post.attempts);
    }
    if (retryIn) {
        // Back to the head of the queue: nothing queued after it may overtake it.
        m_queue.push_front(std::move(post));
        m_retryTimer.start(*retryIn);
        return;
    }
    // Any other result, success or not, ends this post, and the next one goes out.
    postNext();
}
