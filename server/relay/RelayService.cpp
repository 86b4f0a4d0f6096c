#include "RelayService.h"

#include "RoomKey.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdio>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace relay {

namespace {
using json = nlohmann::json;

std::int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void answer(httplib::Response &response, int status, const std::string &body)
{
    response.status = status;
    // Each side polls every 1.2 s: an idle kept-alive connection would hold one of the
    // server's worker threads in between, and enough rooms would take them all.
    response.set_header("Connection", "close");
    response.set_content(body, "application/json");
}

void refuse(httplib::Response &response, int status, const char *message)
{
    answer(response, status, json{{"error", message}}.dump());
}

// JavaScript's safe integers: anything larger cannot round-trip through the page.
constexpr std::int64_t kMaxId = (std::int64_t(1) << 53) - 1;

std::optional<std::int64_t> parseAfterId(const std::string &text)
{
    std::int64_t value = 0;
    const auto *end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end || value < 0 || value > kMaxId)
        return std::nullopt;
    return value;
}

const std::string *stringMember(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string *>() : nullptr;
}

bool isKnownSender(const std::string &sender)
{
    return sender == "mac" || sender == "mobile";
}

struct NestedTooDeeply {};

// The JSON body as an object, or a refusal already answered.
std::optional<json> readBody(const httplib::Request &request, httplib::Response &response,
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
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1 || IN6_IS_ADDR_V4MAPPED(&v6))
        return address.substr(address.rfind(':') + 1);
    std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), 0);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return text;
}

void setRetryAfter(httplib::Response &response, RateLimiter::Clock::duration wait)
{
    const auto seconds =
        std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(wait).count());
    response.set_header("Retry-After", std::to_string(seconds));
}
} // namespace

RelayService::RelayService(const std::filesystem::path &databaseFile, RelayLimits limits)
    : m_limits(limits),
      m_store(databaseFile, int(std::max(2u, std::thread::hardware_concurrency()))),
      m_roomRequests(limits.requestsPerSecond, limits.requestBurst),
      m_newRoomsByClient(limits.newRoomsPerMinute / 60, limits.newRoomBurst),
      m_sweeper([this] { sweepUntilStopped(); })
{
}

RelayService::~RelayService()
{
    {
        std::lock_guard lock(m_sweepMutex);
        m_stopping = true;
    }
    m_sweepWake.notify_all();
    m_sweeper.join();
}

void RelayService::registerRoutes(httplib::Server &server, std::shared_ptr<RelayService> relay)
{
    using Handler = void (RelayService::*)(const httplib::Request &, httplib::Response &);
    // A storage failure answers 500 without its details (they may name server paths).
    const auto guarded = [&relay](Handler handler) {
        return [relay, handler](const httplib::Request &request, httplib::Response &response) {
            try {
                ((*relay).*handler)(request, response);
            } catch (const std::exception &error) {
                std::printf("[Relay] %s %s failed: %s\n", request.method.c_str(),
                            request.path.c_str(), error.what());
                std::fflush(stdout);
                refuse(response, 500, "relay storage failed");
            }
        };
    };
    server.Get("/v1/remote/poll", guarded(&RelayService::poll));
    server.Post("/v1/remote/send", guarded(&RelayService::send));
    server.Post("/v1/remote/clear", guarded(&RelayService::clear));
}

std::optional<std::string> RelayService::admit(const std::string &code,
                                               const httplib::Request &request,
                                               httplib::Response &response)
{
    if (!isValidRoomCode(code)) {
        refuse(response, 400, "room code must be 1 to 64 letters, digits or -._~");
        return std::nullopt;
    }
    const std::string key = request.get_header_value(kRoomKeyHeader);
    if (!isWellFormedRoomKey(key)) {
        refuse(response, 401, "room key required");
        return std::nullopt;
    }
    std::string room = roomId(code, key);
    const auto now = RateLimiter::Clock::now();
    if (!m_store.admit(room, unixNow())) {
        if (const auto wait = m_newRoomsByClient.take(clientNetwork(request.remote_addr), now)) {
            setRetryAfter(response, *wait);
            refuse(response, 429, "too many new rooms from this address");
            return std::nullopt;
        }
        m_store.bind(room, unixNow());
    }
    if (const auto wait = m_roomRequests.take(room, now)) {
        setRetryAfter(response, *wait);
        refuse(response, 429, "too many requests for this room");
        return std::nullopt;
    }
    return room;
}

void RelayService::poll(const httplib::Request &request, httplib::Response &response)
{
    if (!request.has_param("room") || !request.has_param("after_id")) {
        refuse(response, 400, "room and after_id are required");
        return;
    }
    const auto afterId = parseAfterId(request.get_param_value("after_id"));
    if (!afterId) {
        refuse(response, 400, "after_id must be a non-negative integer");
        return;
    }
    const auto room = admit(request.get_param_value("room"), request, response);
    if (!room) return;

    // Payloads are stored as serialised JSON objects, so they are spliced in as they are.
    std::string body = R"({"messages":[)";
    bool first = true;
    // Read before the page, so it is never below an id the page holds.
    const std::int64_t lastId = m_store.lastId();
    for (const RelayRecord &record : m_store.after(*room, *afterId)) {
        if (!first) body += ',';
        first = false;
        body += R"({"id":)" + std::to_string(record.id);
        body += R"(,"sender":)" + json(record.sender).dump();
        body += R"(,"type":)" + json(record.type).dump();
        body += R"(,"text":)" + json(record.text).dump();
        body += R"(,"payload":)" + record.payloadJson + '}';
    }
    body += R"(],"last_id":)" + std::to_string(lastId) + '}';
    answer(response, 200, body);
}

void RelayService::send(const httplib::Request &request, httplib::Response &response)
{
    const auto body = readBody(request, response, m_limits);
    if (!body) return;
    const std::string *room = stringMember(*body, "room_code");
    const std::string *sender = stringMember(*body, "sender");
    const std::string *type = stringMember(*body, "type");
    const std::string *text = stringMember(*body, "text");
    const auto payload = body->find("payload");
    if (!room || !sender || !type || !text || payload == body->end() || !payload->is_object()) {
        refuse(response, 400,
               "room_code, sender, type and text must be strings and payload an object");
        return;
    }
    if (!isKnownSender(*sender) || type->empty() || type->size() > m_limits.maxTypeBytes) {
        refuse(response, 400, "sender must be mac or mobile and type a short text");
        return;
    }
    std::string payloadJson = payload->dump();
    if (text->size() > m_limits.maxTextBytes || payloadJson.size() > m_limits.maxPayloadBytes) {
        refuse(response, 413, "text or payload too large");
        return;
    }
    const auto roomId = admit(*room, request, response);
    if (!roomId) return;
    const std::int64_t id = m_store.append(
        *roomId, RelayRecord{0, *sender, *type, *text, std::move(payloadJson)}, unixNow());
    answer(response, 200, json{{"id", id}}.dump());
}

void RelayService::clear(const httplib::Request &request, httplib::Response &response)
{
    const auto body = readBody(request, response, m_limits);
    if (!body) return;
    const std::string *room = stringMember(*body, "room_code");
    const std::string *sender = stringMember(*body, "sender");
    if (!room || !sender || !isKnownSender(*sender)) {
        refuse(response, 400, "room_code must be a string and sender mac or mobile");
        return;
    }
    const auto roomId = admit(*room, request, response);
    if (!roomId) return;
    answer(response, 200, json{{"cleared", m_store.clear(*roomId)}}.dump());
}

void RelayService::sweepUntilStopped()
{
    std::unique_lock lock(m_sweepMutex);
    while (!m_stopping) {
        lock.unlock();
        try {
            const std::int64_t now = unixNow();
            const int rooms = m_store.sweep(now - m_limits.roomIdleLifetime.count(),
                                            now - m_limits.recordLifetime.count());
            if (rooms > 0) std::printf("[Relay] Expired %d idle rooms\n", rooms);
        } catch (const std::exception &error) {
            std::printf("[Relay] Sweep failed: %s\n", error.what());
        }
        std::fflush(stdout);
        lock.lock();
        m_sweepWake.wait_for(lock, m_limits.sweepInterval, [this] { return m_stopping; });
    }
}

} // namespace relay
