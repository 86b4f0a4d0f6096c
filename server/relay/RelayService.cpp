/*
 * Turns HTTP requests into store calls: a request is checked, its room admitted, and only then are
 * the room's records read or changed. A poll with nothing to fetch is parked in m_waiters; a
 * committed send, the store's watcher or the end of its wait claims it, and only the claimer
 * answers it. Clears, writes that no request waits for and woken polls run on m_writeWork, while
 * m_sweeper expires old data. All of them use m_store, so the destructor ends them in a fixed
 * order.
 */
#include "RelayService.h"

#include "RoomKey.h"
#include "SqliteRelayStore.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <cstdio>
#include "http/Router.h"

#include <nlohmann/json.hpp>

namespace relay {

namespace {
using json = nlohmann::json;

// Wall-clock seconds, because the store keeps these times and compares them after a restart; the
// rate limits use the steady clock instead.
std::int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void answer(HttpResponse &response, int status, std::string body)
{
    response.status = status;
    response.contentType = "application/json";
    response.body = std::move(body);
}

void refuse(HttpResponse &response, int status, const char *message)
{
    answer(response, status, json{{"error", message}}.dump());
}

// A storage failure answers without its details (they may name server paths or
// addresses): 503 while the store is unreachable, so the client tries again, else 500.
// Either way nothing was acknowledged. `what` names the request.
HttpResponse storageFailure(const std::string &what, const std::exception &error)
{
    std::printf("[Relay] %s failed: %s\n", what.c_str(), error.what());
    std::fflush(stdout);
    HttpResponse response;
    // The error arrives by reference, so the type that was thrown can still be told apart here.
    if (dynamic_cast<const RelayStoreUnavailable *>(&error)) {
        response.headers.add("Retry-After", "1");
        refuse(response, 503, "relay storage unavailable");
    } else {
        refuse(response, 500, "relay storage failed");
    }
    return response;
}

// Rethrows because an exception_ptr can only be inspected by catching it; `failure` must not be
// null. Something not derived from std::exception ends as a 500.
HttpResponse storageFailure(const std::string &what, const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return storageFailure(what, error);
    } catch (...) {
        return storageFailure(what, std::runtime_error("unknown failure"));
    }
}

std::string describe(const HttpRequest &request)
{
    return request.method + ' ' + request.path;
}

// JavaScript's safe integers: anything larger cannot round-trip through the page.
constexpr std::int64_t kMaxId = (std::int64_t(1) << 53) - 1;

// from_chars skips no spaces and takes no plus sign, and the check of `ptr` refuses trailing
// characters. So "12" gives 12, while "", "+5", "12x", "-1" and 9007199254740992 (kMaxId + 1) give
// nothing.
std::optional<std::int64_t> parseAfterId(const std::string &text)
{
    std::int64_t value = 0;
    const auto *end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end || value < 0 || value > kMaxId)
        return std::nullopt;
    return value;
}

// The pointer leads into `object` and is valid only as long as that lives. A missing member and
// one of another type both give null.
const std::string *stringMember(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string *>() : nullptr;
}

bool isKnownSender(const std::string &sender)
{
    return sender == "mac" || sender == "mobile";
}

// Thrown through the parser to end it: the callback's return value could only drop a value and let
// the parsing go on.
struct NestedTooDeeply {};

// The JSON body as an object, or a refusal already answered.
std::optional<json> readBody(const HttpRequest &request, HttpResponse &response,
                             const RelayLimits &limits)
{
    if (request.body.size() > limits.maxBodyBytes) {
        refuse(response, 413, "request body too large");
        return std::nullopt;
    }
    json body;
    try {
        // Stops at the first level too deep, before any of it is built.
        body = json::parse(
            request.body,
            [&](int depth, json::parse_event_t event, json &) {
                // The outermost object starts at depth 0, so a limit of 65 lets 65 levels through
                // and throws at the start of the 66th.
                if ((event == json::parse_event_t::object_start ||
                     event == json::parse_event_t::array_start) &&
                    depth >= limits.maxBodyNesting)
                    throw NestedTooDeeply{};
                return true;
            },
            false);
    } catch (const NestedTooDeeply &) {
        refuse(response, 400, "body nested too deeply");
        return std::nullopt;
    }
    // With the parser's exceptions off, malformed JSON comes back as a discarded value and gets
    // the same 400 as an array or a bare number.
    if (body.is_discarded() || !body.is_object()) {
        refuse(response, 400, "body must be a JSON object");
        return std::nullopt;
    }
    return body;
}

// Rate limits apply per client: an IPv4 address, or the /64 network of an IPv6 one (a
// single host usually has all of it).
std::string clientNetwork(const std::string &address)
{
    in6_addr v6{};
    // Plain IPv4 text does not parse as IPv6 and has no colon: rfind() gives npos, npos + 1 is 0,
    // and the whole text is returned. A mapped ::ffff:a.b.c.d keeps the part after its last colon.
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1 || IN6_IS_ADDR_V4MAPPED(&v6))
        return address.substr(address.rfind(':') + 1);
    // Clears the lower 8 of the 16 bytes, so all hosts of one /64 share one text and thus one
    // bucket.
    std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), 0);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return text;
}

// An address as one spelling: IPv4 (also when mapped into IPv6) or canonical IPv6.
std::string canonicalAddress(const std::string &address)
{
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1 || IN6_IS_ADDR_V4MAPPED(&v6))
        return address.substr(address.rfind(':') + 1);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return text;
}

// The client's address: the peer's, unless the peer is a trusted proxy that names the
// client in X-Forwarded-For; only the entry that proxy added (the last) counts, as any
// before it came from the client itself.
std::string clientAddress(const HttpRequest &request, const std::vector<std::string> &proxies)
{
    const std::string peer = canonicalAddress(request.remoteAddress);
    const std::string forwarded = request.header("X-Forwarded-For");
    if (forwarded.empty() || std::find(proxies.begin(), proxies.end(), peer) == proxies.end())
        return request.remoteAddress;
    // "a, b" gives " b" and, once trimmed, "b"; without a comma the whole header is taken. An
    // entry of blanks only ends up empty, and the peer's own address is used.
    std::string last = forwarded.substr(forwarded.rfind(',') + 1);
    last.erase(0, last.find_first_not_of(" \t"));
    last.erase(last.find_last_not_of(" \t") + 1);
    return last.empty() ? request.remoteAddress : last;
}

// Brings the configured proxies to the spelling clientAddress() gives the peer, as the two are
// compared as text. A proxy listed by its IPv4 address then also matches when its connection shows
// up as mapped IPv6.
std::vector<std::string> canonicalAddresses(const std::vector<std::string> &addresses)
{
    std::vector<std::string> canonical;
    for (const std::string &address : addresses)
        canonical.push_back(canonicalAddress(address));
    return canonical;
}

void setRetryAfter(HttpResponse &response, RateLimiter::Clock::duration wait)
{
    // The header takes whole seconds. Rounding up keeps the client from returning too early: 10 ms
    // becomes 1 and 2.1 s becomes 3. The minimum of 1 covers a wait that was cut to zero.
    const auto seconds =
        std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(wait).count());
    response.headers.add("Retry-After", std::to_string(seconds));
}
} // namespace

RelayService::RelayService(const std::filesystem::path &databaseFile, RelayLimits limits)
    : RelayService(std::make_unique<SqliteRelayStore>(databaseFile), limits)
{
}

// Members are built in the order of their declaration, so the sweeper already runs while
// m_writeWork is being built. sweepUntilStopped() may therefore use only what is declared before
// m_sweeper. 20 rooms a minute become a third of a token per second.
RelayService::RelayService(std::unique_ptr<RelayStore> store, RelayLimits limits)
    : m_limits(limits), m_store(std::move(store)),
      m_trustedProxies(canonicalAddresses(limits.trustedProxies)),
      m_roomRequests(limits.requestsPerSecond, limits.requestBurst),
      m_newRoomsByClient(limits.newRoomsPerMinute / 60, limits.newRoomBurst),
      m_sweeper([this] { sweepUntilStopped(); }), m_writeWork(kWriteThreads)
{
    // Set last, since wake() needs both m_waiters and m_writeWork.
    m_store->watchAppends([this](std::string_view room, std::int64_t id) { wake(room, id); });
}

RelayService::~RelayService()
{
    m_store->watchAppends({});
    {
        // Set under the mutex, so the sweeper cannot miss it between testing m_stopping and going
        // to sleep.
        std::lock_guard lock(m_sweepMutex);
        m_stopping = true;
    }
    m_sweepWake.notify_all();
    m_sweeper.join();
    // The store's last commits still tell this service; what they would hand to the
    // write threads then is dropped.
    m_writeWork.stop();
    // Reset by hand: m_store is declared before m_waiters and m_writeWork and would otherwise
    // outlive them, while its commit callbacks still call wake(), which uses both.
    m_store.reset();
}

void RelayService::registerRoutes(Router &router, std::shared_ptr<RelayService> relay)
{
    // The relay's pools outlive their work: it holds the service by pointer only.
    RelayService *service = relay.get();
    // Clears wait for their commit on the write threads.
    router.postDeferred("/v1/remote/clear", [relay, service](const HttpRequest &request,
                                                            const std::shared_ptr<HttpReply> &reply) {
        // The job must not capture `relay`: as the last owner it would run the destructor on a
        // write thread, which would then stop its own pool. The request is copied, as the job may
        // run after the handler has returned.
        service->m_writeWork.post([service, request, reply] {
            HttpResponse response;
            try {
                service->clear(request, response);
            } catch (const std::exception &error) {
                response = storageFailure(describe(request), error);
            }
            reply->send(std::move(response));
        });
    });
    // Polls only read (their writes go to the write threads) and sends are answered by
    // their commit, so both stay on the connection's thread.
    using Handler = void (RelayService::*)(const HttpRequest &, const std::shared_ptr<HttpReply> &);
    // Turns what a handler throws into an answer. `relay` is taken by reference only while the
    // routes are registered; the returned lambda holds a copy, which keeps the service alive.
    const auto onConnectionThread = [&relay](Handler handler) {
        return [relay, handler](const HttpRequest &request, const std::shared_ptr<HttpReply> &reply) {
            try {
                (relay.get()->*handler)(request, reply);
            } catch (const std::exception &error) {
                reply->send(storageFailure(describe(request), error));
            }
        };
    };
    router.getDeferred("/v1/remote/poll", onConnectionThread(&RelayService::poll));
    router.postDeferred("/v1/remote/send", onConnectionThread(&RelayService::send));
}

// Checks run from cheap to costly: the form of code and key first, then the store, then the rates.
// A malformed request therefore takes no token.
std::optional<RelayService::AdmittedRoom> RelayService::admit(const std::string &code,
                                                              const HttpRequest &request,
                                                              HttpResponse &response)
{
    if (!isValidRoomCode(code)) {
        refuse(response, 400, "room code must be 1 to 64 letters, digits or -._~");
        return std::nullopt;
    }
    const std::string key = request.header(kRoomKeyHeader);
    if (!isWellFormedRoomKey(key)) {
        refuse(response, 401, "room key required");
        return std::nullopt;
    }
    AdmittedRoom room{roomId(code, key), false};
    const auto now = RateLimiter::Clock::now();
    // False means the room does not exist yet. A due activity write is posted, so admission does
    // not wait for its commit; the id is copied because that write may run after admit() has
    // returned. The inner `now` is the store's unix time, not the steady clock's.
    if (!m_store->admit(room.id, unixNow(), [this, id = room.id](std::int64_t now) {
            postWrite("activity", [this, id, now] { m_store->touch(id, now); });
        })) {
        // Counted by client and not by room: each new room has a full bucket of its own, so the
        // room limit would not slow down someone who keeps opening rooms.
        if (const auto wait = m_newRoomsByClient.take(
                clientNetwork(clientAddress(request, m_trustedProxies)), now)) {
            setRetryAfter(response, *wait);
            refuse(response, 429, "too many new rooms from this address");
            return std::nullopt;
        }
        // Nothing is created here. Until the caller has the room bound, further requests for it
        // count as new and take another of the client's tokens.
        room.isNew = true;
    }
    // Comes after the new-room check, so a room refused there leaves no bucket behind in
    // m_roomRequests.
    if (const auto wait = m_roomRequests.take(room.id, now)) {
        setRetryAfter(response, *wait);
        refuse(response, 429, "too many requests for this room");
        return std::nullopt;
    }
    return room;
}

void RelayService::poll(const HttpRequest &request, const std::shared_ptr<HttpReply> &reply)
{
    HttpResponse refusal;
    if (!request.hasParam("room") || !request.hasParam("after_id")) {
        refuse(refusal, 400, "room and after_id are required");
        return reply->send(std::move(refusal));
    }
    const auto afterId = parseAfterId(request.param("after_id"));
    if (!afterId) {
        refuse(refusal, 400, "after_id must be a non-negative integer");
        return reply->send(std::move(refusal));
    }
    // Without "wait" the poll is answered at once, even with an empty page.
    int wait = 0;
    if (request.hasParam("wait")) {
        const std::string text = request.param("wait");
        const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), wait);
        if (text.empty() || error != std::errc() || ptr != text.data() + text.size() || wait < 0 ||
            wait > kMaxPollWait) {
            refuse(refusal, 400, "wait must be 0 to 25 seconds");
            return reply->send(std::move(refusal));
        }
    }
    const auto admitted = admit(request.param("room"), request, refusal);
    if (!admitted) return reply->send(std::move(refusal));
    const std::string &room = admitted->id;
    // The poll need not wait for its new room's commit: the room is empty.
    if (admitted->isNew) postWrite("new room", [this, room] { m_store->bind(room, unixNow()); });

    // One record is enough to know whether there is something to fetch; page() then reads them all
    // afresh.
    if (wait == 0 || !m_store->after(room, *afterId, 1).empty())
        return reply->send(page(room, *afterId));
    auto waiter = std::make_shared<PollWaiter>(PollWaiter{room, *afterId, request, reply});
    // Must come before the second look. Take after_id 7 and a record 8: committed before the add,
    // it finds no waiter to wake but the look sees it; committed after, wake() finds the waiter.
    // Should both notice it, claim() lets one of them answer.
    m_waiters.add(waiter);
    // A record may have come between the look and the add.
    if (!m_store->after(room, *afterId, 1).empty() && m_waiters.claim(waiter))
        return answerWaiter(waiter);
    // The end of the wait is no error: it sends an ordinary page, normally an empty one, and does
    // nothing if a record has claimed the waiter first.
    reply->expireAfter(std::chrono::seconds(wait), [this, waiter, reply] {
        if (m_waiters.claim(waiter)) answerWaiter(waiter);
    });
}

// Builds the answer as text, for example {"messages":[],"last_id":41} when nothing is new. Sender,
// type and text go through dump() for their quotes and escapes; the payload must not, or it would
// arrive as a string.
HttpResponse RelayService::page(const std::string &room, std::int64_t afterId)
{
    // Payloads are stored as serialised JSON objects, so they are spliced in as they are.
    std::string body = R"({"messages":[)";
    bool first = true;
    const RelayPage stored = m_store->page(room, afterId);
    for (const RelayRecord &record : stored.records) {
        if (!first) body += ',';
        first = false;
        body += R"({"id":)" + std::to_string(record.id);
        body += R"(,"sender":)" + json(record.sender).dump();
        body += R"(,"type":)" + json(record.type).dump();
        body += R"(,"text":)" + json(record.text).dump();
        body += R"(,"payload":)" + record.payloadJson + '}';
    }
    // The highest id of the whole relay, not of this room: records 5 and 9 may come with last_id
    // 12. It is no position to poll from, since a page cut at the store's limit has more records
    // below it.
    body += R"(],"last_id":)" + std::to_string(stored.lastId) + '}';
    HttpResponse response;
    answer(response, 200, std::move(body));
    return response;
}

// The caller must have claimed the waiter. Failures are answered here because callers on the write
// threads have no handler around them, and one failed page must not keep the other waiters from
// their answers.
void RelayService::answerWaiter(const std::shared_ptr<PollWaiter> &waiter)
{
    // The waiter does not own its reply; once nobody else does either, there is no one left to
    // answer.
    const auto reply = waiter->reply.lock();
    if (!reply) return;
    try {
        reply->send(page(waiter->room, waiter->afterId));
    } catch (const std::exception &error) {
        reply->send(storageFailure(describe(waiter->request), error));
    }
}

void RelayService::wake(std::string_view room, std::int64_t id)
{
    // Claimed before the job is posted, so a wait that ends in the meantime leaves these polls
    // alone.
    auto waiters = room.empty() ? m_waiters.claimAll() : m_waiters.claimRoom(std::string(room), id);
    if (waiters.empty()) return;
    // Their pages are read on the write threads: the store's thread that told of the
    // record goes back to its work at once.
    m_writeWork.post([this, waiters = std::move(waiters)] {
        for (const auto &waiter : waiters)
            answerWaiter(waiter);
    });
}

// `what` is kept as a bare pointer until the write has run, so pass a string literal. If binding a
// new room fails, the room's next request finds it missing and counts as new again.
void RelayService::postWrite(const char *what, std::function<void()> write)
{
    m_writeWork.post([what, write = std::move(write)] {
        try {
            write();
        } catch (const std::exception &error) {
            std::printf("[Relay] Storing %s failed: %s\n", what, error.what());
            std::fflush(stdout);
        }
    });
}

void RelayService::send(const HttpRequest &request, const std::shared_ptr<HttpReply> &reply)
{
    HttpResponse refusal;
    auto accepted = acceptSend(request, refusal);
    if (!accepted) return reply->send(std::move(refusal));
    auto &[room, record] = *accepted;
    // Returns before the commit; the callback answers later, on a thread of the store's. It
    // therefore owns copies of the room id, the reply and the request's description.
    m_store->appendLater(
        room.id, std::move(record), unixNow(), room.isNew,
        [this, room = room.id, reply, what = describe(request)](std::int64_t id,
                                                               std::exception_ptr failure) {
            // Tested first, as the id is 0 on a failure and no record exists to wake anyone for.
            if (failure) return reply->send(storageFailure(what, failure));
            HttpResponse response;
            answer(response, 200, json{{"id", id}}.dump());
            reply->send(std::move(response));
            // Needed for polls on this server, as the store's watcher is meant for appends of
            // other processes. It only posts work, so the store's thread is soon free again.
            wake(room, id);
        });
}

std::optional<RelayService::SendBody>
RelayService::readSend(const HttpRequest &request, HttpResponse &response, const RelayLimits &limits)
{
    const auto body = readBody(request, response, limits);
    if (!body) return std::nullopt;
    // These pointers lead into `body`, which has to stay alive and unchanged until the record is
    // built from them.
    const std::string *room = stringMember(*body, "room_code");
    const std::string *sender = stringMember(*body, "sender");
    const std::string *type = stringMember(*body, "type");
    const std::string *text = stringMember(*body, "text");
    const auto payload = body->find("payload");
    if (!room || !sender || !type || !text || payload == body->end() || !payload->is_object()) {
        refuse(response, 400,
               "room_code, sender, type and text must be strings and payload an object");
        return std::nullopt;
    }
    if (!isKnownSender(*sender) || type->empty() || type->size() > limits.maxTypeBytes) {
        refuse(response, 400, "sender must be mac or mobile and type a short text");
        return std::nullopt;
    }
    // The payload is measured as it will be stored, written anew without the sender's spacing. The
    // same text is later spliced into poll answers by page().
    std::string payloadJson = payload->dump();
    if (text->size() > limits.maxTextBytes || payloadJson.size() > limits.maxPayloadBytes) {
        refuse(response, 413, "text or payload too large");
        return std::nullopt;
    }
    return SendBody{*room, RelayRecord{0, *sender, *type, *text, std::move(payloadJson)}};
}

std::optional<std::pair<RelayService::AdmittedRoom, RelayRecord>>
RelayService::acceptSend(const HttpRequest &request, HttpResponse &response)
{
    // The body has to be read first, as it holds the room code. A send with a bad body is thus
    // refused without taking a token.
    auto body = readSend(request, response, m_limits);
    if (!body) return std::nullopt;
    auto admitted = admit(body->roomCode, request, response);
    if (!admitted) return std::nullopt;
    return std::pair{std::move(*admitted), std::move(body->record)};
}

void RelayService::clear(const HttpRequest &request, HttpResponse &response)
{
    const auto body = readBody(request, response, m_limits);
    if (!body) return;
    const std::string *room = stringMember(*body, "room_code");
    const std::string *sender = stringMember(*body, "sender");
    if (!room || !sender || !isKnownSender(*sender)) {
        refuse(response, 400, "room_code must be a string and sender mac or mobile");
        return;
    }
    const auto admitted = admit(*room, request, response);
    if (!admitted) return;
    // Bound directly and not through postWrite(): this already runs on a write thread, a queued
    // bind might come after the clear, and a failure has to reach the client.
    if (admitted->isNew) m_store->bind(admitted->id, unixNow());
    // Ids go on rising after a clear, so clients can keep polling from the after_id they had.
    answer(response, 200, json{{"cleared", m_store->clear(admitted->id)}}.dump());
}

// Sweeps once at the start and then after each interval. The mutex is released during the sweep,
// so the destructor can set m_stopping meanwhile, though its join() still waits for the sweep to
// end.
void RelayService::sweepUntilStopped()
{
    std::unique_lock lock(m_sweepMutex);
    while (!m_stopping) {
        lock.unlock();
        try {
            const std::int64_t now = unixNow();
            // Both cutoffs are unix times: a lifetime of 24 hours gives now - 86400.
            const int rooms = m_store->sweep(now - m_limits.roomIdleLifetime.count(),
                                            now - m_limits.recordLifetime.count());
            if (rooms > 0) std::printf("[Relay] Expired %d idle rooms\n", rooms);
        } catch (const std::exception &error) {
            // A failed sweep is only logged; the next one comes after the usual interval.
            std::printf("[Relay] Sweep failed: %s\n", error.what());
        }
        std::fflush(stdout);
        lock.lock();
        // The condition is tested before sleeping, so a stop that came during the sweep, when its
        // notification reached nobody, ends the loop at once.
        m_sweepWake.wait_for(lock, m_limits.sweepInterval, [this] { return m_stopping; });
    }
}

} // namespace relay
