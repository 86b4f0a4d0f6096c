/*
 * Runs the relay client of the desktop against a real backend on the loopback interface, or
 * against small relays that give prepared answers. The tests play the phone by posting to the
 * relay over HTTP, wait for polls or for the post queue to empty, and then compare the desktop's
 * state with the records the relay stored. Room code, room key and last message id live in an ini
 * file, which one desktop leaves to the next within a test and which is removed between tests. A
 * room is bound to its key by the first poll, so many tests wait for one before the phone sends.
 */
#include "../support/LoopbackHttpClient.h"
#include "../support/LoopbackHttpServer.h"
#include "RunningServer.h"
#include "core/AppState.h"
#include "services/GlobalRelaySyncService.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace {
// The desktop: a real AppState on its own ini file and the relay client on top.
struct Desktop {
    // The order of these members matters: state refers to settings, and relay to the three above
    // it. They are built from top to bottom and destroyed from bottom to top, so relay goes first.
    QSettings settings;
    AppState state;
    QNetworkAccessManager network;
    GlobalRelaySyncService relay;

    Desktop(const QString &iniFile, const QString &apiBase)
        : settings(iniFile, QSettings::IniFormat), state(settings, configFor(apiBase)),
          relay(state, settings, network, apiBase)
    {
        state.setHasClickThroughExit(true); // the click-through hotkey works
    }
    static AppConfig configFor(const QString &apiBase)
    {
        AppConfig config;
        config.backendBaseURL = apiBase;
        return config;
    }
    // Waits for `count` more poll answers.
    bool polled(int count = 1)
    {
        // The spy starts here, so earlier answers do not count, but a poll already under way does.
        // A caller that needs a poll begun after its last step therefore waits for two.
        QSignalSpy spy(&relay, &GlobalRelaySyncService::pollFinished);
        return QTest::qWaitFor([&] { return spy.count() >= count; }, 10000);
    }
    // True once no post is waiting or under way. Needed before reading the relay's records, since
    // sending only queues a post.
    bool settled(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return !relay.hasPendingPosts(); }, timeoutMs);
    }
    QStringList chat() const
    {
        QStringList lines;
        for (const auto &m : state.liveChatMessages())
            lines << m.sender + u':' + m.text;
        return lines;
    }
};

// A relay that refuses the sends it is told to (by their number, from 1) with a status
// and "Retry-After: 1", and keeps the type and text of each send it takes, in order.
class RefusingRelay {
public:
    RefusingRelay(int status, std::set<int> refusedSends, int port = 0)
        : m_server(
              [this, status, refusedSends](Router &router) {
                  // The handler outlives the constructor's arguments, so it keeps its own copies
                  // of status and refusedSends.
                  router.post("/v1/remote/send", [=, this](const HttpRequest &rq) {
                      // The counter and the list are shared between this handler and taken(),
                      // which the test calls from its own thread.
                      std::lock_guard lock(m_mutex);
                      HttpResponse rs;
                      // Attempts are counted, not messages. With {2, 3} the second message is
                      // refused as attempts 2 and 3 and taken as attempt 4.
                      if (refusedSends.count(++m_sends)) {
                          rs.status = status;
                          rs.headers.add("Retry-After", "1");
                          return rs;
                      }
                      const json body = json::parse(rq.body);
                      m_taken.push_back(body["type"].get<std::string>() + ':' +
                                        body["text"].get<std::string>());
                      rs.contentType = "application/json";
                      rs.body = R"({"id":1})";
                      return rs;
                  });
              },
              port)
    {
    }
    std::vector<std::string> taken()
    {
        // Returns a copy made under the lock, so the caller can compare it while sends may still
        // come in.
        std::lock_guard lock(m_mutex);
        return m_taken;
    }
    std::string baseURL() const { return m_server.baseURL(); }

private:
    std::mutex m_mutex;
    int m_sends = 0;
    std::vector<std::string> m_taken;
    // Declared last, so the mutex, the counter and the list exist before the server can call the
    // handler, and are still there while it shuts down.
    LoopbackHttpServer m_server;
};

int freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes when the function returns, so a connection
    // to that port is refused until a server is started on it.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

class TestRelaySyncService : public QObject {
    Q_OBJECT

private:
    // One directory serves the whole class; init() gives each test a clean start by removing the
    // ini file in it.
    QTemporaryDir m_dir;
    std::unique_ptr<RunningServer> m_server;

    QString ini() const { return m_dir.path() + u"/settings.ini"_s; }
    QString apiBase() const { return QString::fromStdString(m_server->baseUrl()); }
    // Two desktops made one after the other in the same test share the ini file, which is how a
    // restart is played.
    std::unique_ptr<Desktop> desktop() { return std::make_unique<Desktop>(ini(), apiBase()); }

    // What the phone does, as the companion page does it.
    int phoneSends(const QString &room, const QString &key, const std::string &type,
                   const std::string &text)
    {
        LoopbackHttpClient client(m_server->port());
        // Type and text stand both in the envelope and in the payload, in the same shape as the
        // desktop's own sends, but with "mobile" as the sender.
        const json body = {{"room_code", room.toStdString()},
                           {"sender", "mobile"},
                           {"type", type},
                           {"text", text},
                           {"payload", {{"type", type}, {"text", text}}}};
        auto result = client.post("/v1/remote/send", {{"X-Room-Key", key.toStdString()}},
                                  body.dump());
        // 0 means that no HTTP answer came at all, so it can never pass for a status.
        return result ? result->status : 0;
    }
    int phoneSends(Desktop &d, const std::string &type, const std::string &text = {})
    {
        return phoneSends(d.relay.roomCode(), d.relay.roomKey(), type, text);
    }

    // Every record the relay holds for the room, read as its key holder would.
    struct Record {
        std::int64_t id;
        std::string sender, type, text;
        json payload;
    };
    std::vector<Record> stored(const QString &room, const QString &key)
    {
        LoopbackHttpClient client(m_server->port());
        std::vector<Record> records;
        // One answer need not hold the whole room, so the loop asks again after the last id it has
        // seen until a page comes back empty.
        std::int64_t after = 0;
        for (;;) {
            const std::string path =
                "/v1/remote/poll?room=" + room.toStdString() + "&after_id=" + std::to_string(after);
            auto result = client.get(path, {{"X-Room-Key", key.toStdString()}});
            // A throw rather than an empty list: some tests expect an empty room, and a failed
            // poll must not look like one.
            if (!result || result->status != 200) throw std::runtime_error("poll failed");
            const json page = json::parse(result->body)["messages"];
            if (page.empty()) return records;
            for (const json &r : page)
                records.push_back({r["id"], r["sender"], r["type"], r["text"], r["payload"]});
            // The page was not empty, so records has a last element here.
            after = records.back().id;
        }
    }
    std::vector<Record> stored(Desktop &d) { return stored(d.relay.roomCode(), d.relay.roomKey()); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Qt Test calls init() before each test and each data row, so no room code, key or id
        // carries over, and the server below is a new one each time.
        QFile::remove(ini());
        m_server = std::make_unique<RunningServer>(RunningServer::loopbackOptions());
    }
    void cleanup() { m_server.reset(); }

    void roomComesFromTheSettingsStore_data()
    {
        QTest::addColumn<QVariant>("storedCode");
        QTest::addColumn<QString>("expected"); // empty: a fresh random code
        QTest::newRow("none") << QVariant() << QString();
        // A stored code must already begin with "MRW-" in capitals, or a new one is drawn. Only
        // what follows the prefix may be in lower case, as the last row shows.
        QTest::newRow("lower-case prefix") << QVariant(u"mrw-2000"_s) << QString();
        QTest::newRow("stored code") << QVariant(u"MRW-2000"_s) << u"MRW-2000"_s;
        QTest::newRow("upper-cased") << QVariant(u"MRW-2000abc"_s) << u"MRW-2000ABC"_s;
    }
    void roomComesFromTheSettingsStore()
    {
        QFETCH(QVariant, storedCode);
        QFETCH(QString, expected);
        {
            // The inner scope ends before the desktop is made: QSettings writes the file in its
            // destructor, so the desktop finds the seeded code on disk.
            QSettings seed(ini(), QSettings::IniFormat);
            if (storedCode.isValid()) seed.setValue(u"MerrowAI_roomCode"_s, storedCode);
        }
        auto d = desktop();
        const QString code = d->relay.roomCode();
        if (expected.isEmpty()) {
            QVERIFY(code.startsWith(u"MRW-"_s));
            const int number = code.mid(4).toInt();
            QVERIFY(number >= 1000 && number <= 9999);
        } else {
            QCOMPARE(code, expected);
        }
        QVERIFY(d->relay.roomKey().size() >= 22);
        // The key is saved as soon as it is made; otherwise the next start would have another one
        // and the pairing link would stop working.
        QCOMPARE(d->settings.value(u"MerrowAI_roomKey"_s).toString(), d->relay.roomKey());
        QVERIFY(!d->relay.isListening());
        // The file holds the room key, so neither group nor others may read it.
        QCOMPARE(QFile::permissions(ini()) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        d->state.setOverlayOpacity(0.5); // the file is written anew: it stays private
        QCOMPARE(QFile::permissions(ini()) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        // The key comes after "#": browsers keep that part of an address to themselves and do not
        // send it in the request.
        QCOMPARE(d->state.pairingLink(),
                 apiBase() + u"/?room="_s + d->relay.roomCode() + u"#key="_s + d->relay.roomKey());
    }

    void setRoomCodeTrimsUpperCasesAndRestarts()
    {
        auto d = desktop();
        d->relay.start();
        QVERIFY(d->polled());
        phoneSends(*d, "live_chat", "hi");
        QTRY_COMPARE(d->state.liveChatMessages().size(), 1);
        // Makes sure there is an id to reset, or the comparison with 0 below would prove nothing.
        QVERIFY(d->relay.lastMessageId() > 0);
        const QString oldKey = d->relay.roomKey();

        QSignalSpy roomChanged(&d->state, &AppState::roomCodeChanged);
        // Unlike a stored code, an entered one may have its prefix in lower case: it is trimmed
        // and put in capitals before it is used and saved.
        d->relay.setRoomCode(u"  mrw-5555 \n"_s);
        QCOMPARE(d->relay.roomCode(), u"MRW-5555"_s);
        QCOMPARE(d->settings.value(u"MerrowAI_roomCode"_s).toString(), u"MRW-5555"_s);
        // The new code comes with a new key and therefore with another room, whose records have to
        // be read from the start. Listening goes on without another start().
        QCOMPARE(d->relay.lastMessageId(), 0);
        QVERIFY(d->relay.roomKey() != oldKey);
        QVERIFY(d->relay.isListening());
        QCOMPARE(roomChanged.count(), 1);
        QVERIFY(d->polled());

        // A blank entry changes nothing and sends no second signal.
        d->relay.setRoomCode(u"   "_s);
        QCOMPARE(d->relay.roomCode(), u"MRW-5555"_s);
        QCOMPARE(roomChanged.count(), 1);
    }

    void phoneMessagesTakeEffectInOrder()
    {
        auto d = desktop();
        d->relay.start();
        QVERIFY(d->polled()); // binds the room with the desktop's key
        // Starts on another tab, so the StealthWeb tab expected at the end can only come from
        // opening a link.
        d->state.setSelectedTab(HUDTab::AiAssistant);
        QSignalSpy snips(&d->state, &AppState::snippingRequested);
        QSignalSpy queries(&d->relay, &GlobalRelaySyncService::aiQueryRequested);

        QCOMPARE(phoneSends(*d, "live_typing", "hel"), 200);
        QCOMPARE(phoneSends(*d, "live_chat", "hello desktop"), 200);
        QCOMPARE(phoneSends(*d, "live_typing", "what is"), 200);
        QCOMPARE(phoneSends(*d, "ai_query", "what is 2+2?"), 200);
        QCOMPARE(phoneSends(*d, "toggle_hud"), 200);
        QCOMPARE(phoneSends(*d, "toggle_click_through"), 200);
        QCOMPARE(phoneSends(*d, "trigger_snip"), 200);
        // The trimmed line is a link and the chat keeps it with its spaces. The next line has
        // words around its link, so it is only chat.
        QCOMPARE(phoneSends(*d, "live_chat", "  www.Example.com/Path  "), 200);
        QCOMPARE(phoneSends(*d, "live_chat", "see www.example.org later"), 200);
        QCOMPARE(phoneSends(*d, "open_url", "docs.example.net"), 200);
        // The relay stores kinds it does not know and answers 200; ignoring them is up to the
        // desktop.
        QCOMPARE(phoneSends(*d, "unknown_kind", "ignored"), 200);
        QCOMPARE(phoneSends(*d, "live_typing", "still typing"), 200);
        QCOMPARE(phoneSends(*d, "live_chat", ""), 200);
        QCOMPARE(phoneSends(*d, "ai_query", ""), 200);

        // Two of the chat lines carry links and the empty one adds nothing, which leaves three.
        // The third arrives before the last commands, so one more poll is awaited before the rest
        // is checked.
        QTRY_COMPARE_WITH_TIMEOUT(d->state.liveChatMessages().size(), 3, 5000);
        QVERIFY(d->polled());
        QCOMPARE(d->chat(),
                 (QStringList{u"mobile:hello desktop"_s, u"mobile:  www.Example.com/Path  "_s,
                              u"mobile:see www.example.org later"_s}));
        // Two queries were sent, but the empty one raises no request.
        QCOMPARE(queries.count(), 1);
        QCOMPARE(queries.first().first().toString(), u"what is 2+2?"_s);
        QCOMPARE(snips.count(), 1);
        QCOMPARE(d->state.isOverlayVisible(), false);
        QCOMPARE(d->state.isClickThrough(), true);
        QCOMPARE(d->state.currentWebURL(), u"https://docs.example.net"_s);
        QCOMPARE(d->state.selectedTab(), HUDTab::StealthWeb);
        // Empty chat and query lines leave the typing indicator alone.
        QCOMPARE(d->state.liveRemoteTyping(), u"still typing"_s);
        const auto all = stored(*d);
        // The last id also moves past records that had no effect, or they would be fetched again
        // with each poll.
        QCOMPARE(d->relay.lastMessageId(), all.back().id);

        QCOMPARE(phoneSends(*d, "clear"), 200);
        QTRY_COMPARE(d->state.liveChatMessages().size(), 0);
        QCOMPARE(d->state.liveRemoteTyping(), QString());
    }

    void aStreamBurstReachesTheRelayInCallOrder()
    {
        auto d = desktop();
        QString answer;
        // The desktop is never started here: posting does not depend on polling, and changes of
        // the stream in the state are passed on by the relay client.
        d->state.startStream();
        for (int i = 0; i < 400; ++i) {
            const QString chunk = u"piece %1 "_s.arg(i);
            answer += chunk;
            d->state.appendStreamChunk(chunk);
            // Comes after chunk 200 was appended, so chunks 0 to 200 belong before the chat line
            // and 201 to 399 after it.
            if (i == 200) d->relay.sendLiveChatMessageFromMac(u"between the chunks"_s);
        }
        d->state.finishStream();
        d->relay.send({{u"type"_s, u"clear"_s}});         // never posted
        d->relay.send({{u"text"_s, u"no type given"_s}}); // posted as "event"
        QVERIFY(d->settled());

        const auto records = stored(*d);
        // The loop above never lets the event loop run, so chunks pile up behind the first post
        // and are joined while they wait.
        QVERIFY(records.size() < 400); // waiting chunks were merged
        QCOMPARE(records.front().type, std::string("stream_start"));
        QString first, second;
        bool pastChat = false;
        std::int64_t lastId = 0;
        std::vector<std::string> kinds;
        for (const auto &r : records) {
            QVERIFY(r.id > lastId);
            lastId = r.id;
            QCOMPARE(r.sender, std::string("mac"));
            // Runs of the same type are folded into one entry, so the list shows the order of
            // kinds however many chunks were merged.
            if (kinds.empty() || kinds.back() != r.type) kinds.push_back(r.type);
            if (r.type == "stream_chunk") {
                QCOMPARE(r.payload["chunk"].get<std::string>(), r.text);
                (pastChat ? second : first) += QString::fromStdString(r.text);
            }
            if (r.type == "live_chat") {
                pastChat = true;
                QCOMPARE(r.text, std::string("between the chunks"));
            }
        }
        QVERIFY(kinds == (std::vector<std::string>{"stream_start", "stream_chunk", "live_chat",
                                                   "stream_chunk", "stream_end", "event"}));
        // Merging must neither lose, repeat nor reorder text. The next line shows that no chunk
        // was joined across the chat line, which would have moved text past it.
        QCOMPARE(first + second, answer);
        QVERIFY(first.endsWith(u"piece 200 "_s));
        // The type "event" is filled in on the envelope only; the payload stays as it was given,
        // without a type.
        QVERIFY(records.back().payload == (json{{"text", "no type given"}}));
        QCOMPARE(records.back().text, std::string("no type given"));
    }

    void clearsEmptyTheRoomOnTheRelay()
    {
        auto d = desktop();
        d->relay.sendLiveChatMessageFromMac(u"one"_s);
        d->relay.sendLiveChatMessageFromMac(u"two"_s);
        // The clearing waits its turn behind the two chat posts. Sent ahead of them, it would
        // leave both lines in the room.
        d->relay.deleteMessagesFromDatabase();
        QVERIFY(d->settled());
        QVERIFY(stored(*d).empty());
        QCOMPARE(d->state.liveChatMessages().size(), 2); // local state untouched

        d->relay.sendLiveChatMessageFromMac(u"three"_s);
        // Clearing the state empties both sides: the local lines and, through the relay client,
        // the room.
        d->state.clearAll();
        QVERIFY(d->settled());
        QVERIFY(stored(*d).empty());
        QCOMPARE(d->state.liveChatMessages().size(), 0);
    }

    void generateNewRoomClearsTheOldRoom()
    {
        auto d = desktop();
        d->relay.start();
        QVERIFY(d->polled());
        // Both are needed later to read the old room, and generateNewRoom replaces them.
        const QString oldRoom = d->relay.roomCode();
        const QString oldKey = d->relay.roomKey();
        phoneSends(*d, "live_chat", "old line");
        QTRY_COMPARE(d->state.liveChatMessages().size(), 1);

        d->relay.generateNewRoom();
        // The local lines are gone as soon as the call returns, without waiting for the relay.
        QCOMPARE(d->state.liveChatMessages().size(), 0);
        // The random code can come out the same by chance, but the key must differ in any case.
        QVERIFY(d->relay.roomCode() != oldRoom || d->relay.roomKey() != oldKey);
        QVERIFY(d->relay.roomKey() != oldKey);
        QCOMPARE(d->relay.lastMessageId(), 0);
        QVERIFY(d->settled());
        // Read with the old code and key, since the clearing has to reach the room that was left
        // and not the new one.
        QVERIFY(stored(oldRoom, oldKey).empty());
        QVERIFY(d->polled());
        QCOMPARE(phoneSends(*d, "live_chat", "new line"), 200);
        QTRY_COMPARE(d->chat(), QStringList{u"mobile:new line"_s});
        // The old link no longer opens the new room, even under the same code.
        QCOMPARE(phoneSends(d->relay.roomCode(), oldKey, "live_chat", "old link"), 200);
        // The send above was accepted, but under the old key it went to another room. Two polls
        // give the line time to show up if it were going to.
        QVERIFY(d->polled(2));
        QCOMPARE(d->chat(), QStringList{u"mobile:new line"_s});
    }

    void theRoomKeyGuardsTheRoom()
    {
        auto d = desktop();
        d->relay.start();
        QVERIFY(d->polled());
        LoopbackHttpClient client(m_server->port());
        const std::string path =
            "/v1/remote/poll?room=" + d->relay.roomCode().toStdString() + "&after_id=0";
        // Without a key the room cannot be read at all.
        QCOMPARE(client.get(path)->status, 401);
        phoneSends(*d, "live_chat", "private line");
        // A guessed key opens an empty room of its own, and its commands go there.
        auto guessed = client.get(path, {{"X-Room-Key", "guessedButWrongKey_0123456789"}});
        QCOMPARE(guessed->status, 200);
        QVERIFY(json::parse(guessed->body)["messages"].empty());
        QCOMPARE(
            phoneSends(d->relay.roomCode(), u"guessedButWrongKey_0123456789"_s, "toggle_hud", ""),
            200);
        QTRY_COMPARE(d->chat(), QStringList{u"mobile:private line"_s});
        QVERIFY(d->polled(2));
        // The overlay is visible from the start, so a toggle_hud that had reached this room would
        // have hidden it.
        QCOMPARE(d->state.isOverlayVisible(), true);
    }

    void aCodeInUseUnderAnotherKeyIsStillOurs()
    {
        {
            QSettings seed(ini(), QSettings::IniFormat);
            seed.setValue(u"MerrowAI_roomCode"_s, u"MRW-3333"_s);
        }
        // Someone else's desktop uses the same code.
        QCOMPARE(phoneSends(u"MRW-3333"_s, u"someoneElsesKey_0123456789abc"_s, "live_chat", "x"),
                 200);
        // Code and key together make the room, so this desktop keeps its code and reads only what
        // is sent with its own key.
        auto d = desktop();
        d->relay.start();
        QVERIFY(d->polled());
        QCOMPARE(d->relay.roomCode(), u"MRW-3333"_s);
        QCOMPARE(phoneSends(*d, "live_chat", "reached"), 200);
        QTRY_COMPARE(d->chat(), QStringList{u"mobile:reached"_s});
    }

    void aRestartDoesNotReplayThePhone()
    {
        QString room, key;
        {
            auto d = desktop();
            d->relay.start();
            QVERIFY(d->polled());
            phoneSends(*d, "live_chat", "before restart");
            phoneSends(*d, "toggle_hud");
            // The toggle was sent after the chat line, so once it shows, both messages have been
            // taken in. The desktop is destroyed right after, which ends the first run.
            QTRY_COMPARE(d->state.isOverlayVisible(), false);
            room = d->relay.roomCode();
            key = d->relay.roomKey();
        }
        auto d = desktop();
        QCOMPARE(d->relay.roomCode(), room);
        QCOMPARE(d->relay.roomKey(), key);
        // The id was saved by the first desktop; reading goes on from there.
        QVERIFY(d->relay.lastMessageId() > 0);
        d->relay.start();
        QVERIFY(d->polled(2));
        // Neither the chat nor the hidden overlay is kept across a start. A replay would therefore
        // bring back the old line and hide the overlay again.
        QCOMPARE(d->chat(), QStringList());
        QCOMPARE(d->state.isOverlayVisible(), true);
        phoneSends(*d, "live_chat", "after restart");
        QTRY_COMPARE(d->chat(), QStringList{u"mobile:after restart"_s});
    }

    // What another relay might answer; ours never sends ids out of order.
    void answersOfAnyRelayApplyInArrayOrder()
    {
        // The ids 7, 3, 9 and 12 are usable; 14.5, a missing id and the text "15" are not. The
        // record from "mac" is the desktop's own, so it adds no line, but its id still counts.
        const std::string answer = R"({"messages":[
            {"id":7,"sender":"mobile","type":"live_chat","text":"seven"},
            {"id":3,"sender":"mobile","type":"live_chat","text":"three"},
            {"id":9,"sender":"mobile","type":"live_chat","text":"nine"},
            {"id":12,"sender":"mac","type":"live_chat","text":"own line"},
            {"id":14.5,"sender":"mobile","type":"live_chat"},
            {"sender":"mobile","type":"toggle_click_through"},
            {"id":"15","sender":"mobile"}]})";
        std::atomic<int> polls = 0;
        std::string firstAfterId, laterAfterId;
        LoopbackHttpServer relay([&](Router &router) {
            router.get("/v1/remote/poll", [&](const HttpRequest &rq) {
                (polls++ == 0 ? firstAfterId : laterAfterId) = rq.param("after_id");
                HttpResponse rs;
                rs.contentType = "application/json";
                // The counter was raised above, so 1 means the first poll. Later polls get an
                // empty list, or the lines would be added again.
                rs.body = polls == 1 ? answer : std::string(R"({"messages":[]})");
                return rs;
            });
        });
        Desktop d(ini(), QString::fromStdString(relay.baseURL()));
        d.relay.start();
        // The second poll is the one that shows which id the desktop goes on from.
        QVERIFY(d.polled(2));
        QCOMPARE(d.chat(), (QStringList{u"mobile:seven"_s, u"mobile:three"_s, u"mobile:nine"_s}));
        QCOMPARE(d.relay.lastMessageId(), 12);
        QVERIFY(d.state.isClickThrough()); // a record without an id still takes effect
        // Nothing was stored before, so reading starts at 0. After the first answer it goes on
        // from 12, not from the last record's unusable id.
        QCOMPARE(firstAfterId, std::string("0"));
        QCOMPARE(laterAfterId, std::string("12"));
    }

    void idsGoingBackwardsReadTheRoomAgain()
    {
        // An id from another backend, or from before this one's database was made anew.
        const QString room = u"MRW-4242"_s;
        const QString key = u"keyOfThisDesktop_0123456789abcdef"_s;
        {
            QSettings seed(ini(), QSettings::IniFormat);
            seed.setValue(u"MerrowAI_roomCode"_s, room);
            seed.setValue(u"MerrowAI_roomKey"_s, key);
            // Far above any id the new server has given out. Asking only for later records would
            // never return the phone's line.
            seed.setValue(u"MerrowAI_lastMessageId"_s, 1000000);
        }
        QCOMPARE(phoneSends(room, key, "live_chat", "while away"), 200);
        auto d = desktop();
        QCOMPARE(d->relay.lastMessageId(), 1000000);
        d->relay.start();
        // The line has a much lower id than the saved one, so it arrives only if the desktop
        // notices this and reads the room from the start.
        QTRY_COMPARE(d->chat(), QStringList{u"mobile:while away"_s});
        QCOMPARE(phoneSends(*d, "live_chat", "after"), 200);
        QTRY_COMPARE(d->chat(), (QStringList{u"mobile:while away"_s, u"mobile:after"_s}));
        QCOMPARE(d->relay.lastMessageId(), stored(*d).back().id);
        // The lower id must be saved too, or the next start would begin from the stale one again.
        QCOMPARE(d->settings.value(u"MerrowAI_lastMessageId"_s).toLongLong(),
                 d->relay.lastMessageId());
    }

    void retriedPostsKeepTheirPlace_data()
    {
        QTest::addColumn<int>("status"); // 0: the first attempts find no server at all
        QTest::newRow("429 Too Many Requests") << 429;
        QTest::newRow("503 Service Unavailable") << 503;
        QTest::newRow("connection refused") << 0;
    }
    void retriedPostsKeepTheirPlace()
    {
        QFETCH(int, status);
        const int port = freeLoopbackPort();
        // The second post (the answer's first chunk) is refused twice.
        std::unique_ptr<RefusingRelay> relay;
        // Status 0 leaves the port without a server for now, so the first connection is refused.
        if (status != 0) relay = std::make_unique<RefusingRelay>(status, std::set<int>{2, 3}, port);
        Desktop d(ini(), u"http://127.0.0.1:%1"_s.arg(port));
        // All five posts are queued before the event loop runs. The chat line between the two
        // chunks keeps them from being merged.
        d.state.startStream();
        d.state.appendStreamChunk(u"first "_s);
        d.relay.sendLiveChatMessageFromMac(u"between"_s);
        d.state.appendStreamChunk(u"second"_s);
        d.state.finishStream();
        if (!relay) {
            QTest::qWait(300); // the first attempt is refused; its retry finds the server
            // An empty set refuses nothing, so the status given here is never sent.
            relay = std::make_unique<RefusingRelay>(0, std::set<int>{}, port);
        }
        QVERIFY(d.settled());
        // The refused chunk still comes before the chat line: later posts wait until the one ahead
        // of them is taken, and none is sent twice or lost. The kinds without text end in a bare
        // colon.
        QCOMPARE(relay->taken(),
                 (std::vector<std::string>{"stream_start:", "stream_chunk:first ",
                                           "live_chat:between", "stream_chunk:second",
                                           "stream_end:"}));
    }

    void aLongQueueDropsTheOldestChunksOnly()
    {
        auto d = desktop();
        // Nothing is delivered while the event loop does not run: every post waits, as
        // behind a backend that does not answer. Chunks this long never merge.
        constexpr int kChunks = 600;
        // Padding to 3000 characters keeps the chunks from merging, and the number in front tells
        // them apart.
        const auto chunk = [](int i) { return u"%1 "_s.arg(i).leftJustified(3000, u'.'); };
        d->state.startStream();
        for (int i = 0; i < kChunks; ++i) {
            d->state.appendStreamChunk(chunk(i));
            if (i == 300) d->relay.sendLiveChatMessageFromMac(u"chat line"_s);
            // Checked after each step, so the limit holds while the queue fills and not only at
            // the end.
            QVERIFY(d->relay.queuedPosts() <= GlobalRelaySyncService::kMaxQueuedPosts);
        }
        // These two arrive when the queue is already full. Neither may be dropped, so older chunks
        // have to make room for them.
        d->relay.send({{u"type"_s, u"update_settings"_s}, {u"systemPrompt"_s, u"p"_s}});
        d->state.finishStream();
        QCOMPARE(d->relay.queuedPosts(), GlobalRelaySyncService::kMaxQueuedPosts);
        QVERIFY(d->settled(120000)); // 257 posts, one after another, on a busy machine

        // The start went out at once; of the rest, the newest chunks stay, in order, with
        // the chat line, the command and the end.
        std::vector<std::string> expected{"stream_start:", "live_chat:chat line"};
        // Three of the queued places go to the chat line, the command and the end. With a limit of
        // 256 that leaves 253 chunks, numbers 347 to 599. The chat line was sent after chunk 300,
        // so it comes before all of them.
        const int keptChunks = int(GlobalRelaySyncService::kMaxQueuedPosts) - 3;
        for (int i = kChunks - keptChunks; i < kChunks; ++i)
            expected.push_back("stream_chunk:" + chunk(i).toStdString());
        expected.insert(expected.end(), {"update_settings:", "stream_end:"});
        std::vector<std::string> got;
        for (const auto &r : stored(*d))
            got.push_back(r.type + ':' + r.text);
        QVERIFY(got == expected);
    }

    void aTakenRoomIsLeftWithANotice()
    {
        std::atomic<int> polls = 0;
        LoopbackHttpServer relay([&](Router &router) {
            router.get("/v1/remote/poll", [&](const HttpRequest &) {
                HttpResponse rs;
                // Only the first poll is refused. The next one finds a relay that accepts the room
                // the desktop has moved to.
                if (polls++ == 0) {
                    rs.status = 403;
                    return rs;
                }
                rs.contentType = "application/json";
                rs.body = R"({"messages":[],"last_id":0})";
                return rs;
            });
        });
        Desktop d(ini(), QString::fromStdString(relay.baseURL()));
        const QString first = d.relay.roomCode();
        const QString firstKey = d.relay.roomKey();
        QSignalSpy linkChanged(&d.state, &AppState::pairingLinkChanged);
        d.relay.start();
        // The first answer is the 403 and the second belongs to the new room, so the move is
        // complete by then.
        QVERIFY(d.polled(2));
        // The old code is kept so that the user can be told which room was left, until the notice
        // is dismissed.
        QCOMPARE(d.relay.movedFromRoom(), first);
        QVERIFY(d.relay.roomKey() != firstKey);
        QVERIFY(linkChanged.count() >= 1);
        // The link has to follow the move, as a phone paired with the old one would talk to the
        // room that was left.
        QVERIFY(d.state.pairingLink().contains(u"room="_s + d.relay.roomCode() + u"#key="_s +
                                               d.relay.roomKey()));
        // Saved at once, so a restart does not go back to the refused room.
        QCOMPARE(d.settings.value(u"MerrowAI_roomCode"_s).toString(), d.relay.roomCode());

        d.relay.dismissRoomMovedNotice();
        QCOMPARE(d.relay.movedFromRoom(), QString());
    }

    void stopEndsPolling()
    {
        auto d = desktop();
        d->relay.start();
        QVERIFY(d->polled());
        d->relay.stop();
        QVERIFY(!d->relay.isListening());
        phoneSends(*d, "live_chat", "unseen");
        // Watches only from after stop(), so a poll still under way at that moment must not report
        // an answer either.
        QSignalSpy spy(&d->relay, &GlobalRelaySyncService::pollFinished);
        // Long enough for further polls to show if the timer were still running.
        QTest::qWait(1500);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(d->state.liveChatMessages().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRelaySyncService)
#include "test_relay_sync_service.moc"
