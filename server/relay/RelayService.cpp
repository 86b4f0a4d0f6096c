#include "RelayService.h"

#include "RoomKey.h"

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

// The JSON body as an object, or a refusal already answered.
std::optional<json> readBody(const httplib::Request &request, httplib::Response &response,
                             std::size_t maxBytes)
{
    if (request.body.size() > maxBytes) {
        refuse(response, 413, "request body too large");
        return std::nullopt;
    }
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        refuse(response, 400, "body must be a JSON object");
        return std::nullopt;
    }
    return body;
}
} // namespace

RelayService::RelayService(const std::filesystem::path &databaseFile, RelayLimits limits)
    : m_limits(limits),
      m_store(databaseFile, int(std::max(2u, std::thread::hardware_concurrency()))),
      m_rateLimiter(limits.requestsPerSecond, limits.requestBurst),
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

bool RelayService::admit(const std::string &room, const httplib::Request &request,
                         httplib::Response &response)
{
    if (!isValidRoomCode(room)) {
        refuse(response, 400, "room code must be 1 to 64 letters, digits or -._~");
        return false;
    }
    const std::string key = request.get_header_value(kRoomKeyHeader);
    if (!isWellFormedRoomKey(key)) {
        refuse(response, 401, "room key required");
        return false;
    }
    if (m_store.admit(room, roomKeyDigest(key), unixNow()) == RelayStore::Admission::WrongKey) {
        refuse(response, 403, "wrong room key");
        return false;
    }
    if (const auto wait = m_rateLimiter.take(room, RoomRateLimiter::Clock::now())) {
        const auto seconds =
            std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(*wait).count());
        response.set_header("Retry-After", std::to_string(seconds));
        refuse(response, 429, "too many requests for this room");
        return false;
    }
    return true;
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
    const std::string room = request.get_param_value("room");
    if (!admit(room, request, response)) return;

    // Payloads are stored as serialised JSON objects, so they are spliced in as they are.
    std::string body = R"({"messages":[)";
    bool first = true;
    for (const RelayRecord &record : m_store.after(room, *afterId)) {
        if (!first) body += ',';
        first = false;
        body += R"({"id":)" + std::to_string(record.id);
        body += R"(,"sender":)" + json(record.sender).dump();
        body += R"(,"type":)" + json(record.type).dump();
        body += R"(,"text":)" + json(record.text).dump();
        body += R"(,"payload":)" + record.payloadJson + '}';
    }
    body += "]}";
    answer(response, 200, body);
}

void RelayService::send(const httplib::Request &request, httplib::Response &response)
{
    const auto body = readBody(request, response, m_limits.maxBodyBytes);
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
    if (!admit(*room, request, response)) return;
    const std::int64_t id = m_store.append(
        *room, RelayRecord{0, *sender, *type, *text, std::move(payloadJson)}, unixNow());
    answer(response, 200, json{{"id", id}}.dump());
}

void RelayService::clear(const httplib::Request &request, httplib::Response &response)
{
    const auto body = readBody(request, response, m_limits.maxBodyBytes);
    if (!body) return;
    const std::string *room = stringMember(*body, "room_code");
    const std::string *sender = stringMember(*body, "sender");
    if (!room || !sender || !isKnownSender(*sender)) {
        refuse(response, 400, "room_code must be a string and sender mac or mobile");
        return;
    }
    if (!admit(*room, request, response)) return;
    answer(response, 200, json{{"cleared", m_store.clear(*room)}}.dump());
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
