#pragma once

#include "RelayStore.h"
#include "RoomRateLimiter.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace relay {

struct RelayLimits {
    std::size_t maxBodyBytes = 64 * 1024;
    std::size_t maxTextBytes = 16 * 1024;
    std::size_t maxPayloadBytes = 32 * 1024;
    std::size_t maxTypeBytes = 64;
    // Every admitted request of a room (polls, sends, clears) takes one token.
    double requestsPerSecond = 50;
    double requestBurst = 100;
    std::chrono::seconds roomIdleLifetime = std::chrono::hours(24);
    std::chrono::seconds recordLifetime = std::chrono::hours(24);
    std::chrono::seconds sweepInterval = std::chrono::minutes(5);
};

// The phone relay: GET /v1/remote/poll, POST /v1/remote/send and POST /v1/remote/clear
// over a RelayStore. Every request names a room and carries its key in "X-Room-Key"; the
// first request binds the room to that key. A background sweep expires idle rooms.
class RelayService {
public:
    static constexpr const char *kRoomKeyHeader = "X-Room-Key";

    explicit RelayService(const std::filesystem::path &databaseFile, RelayLimits limits = {});
    ~RelayService();

    // The handlers share ownership of the service, so it lives as long as the server.
    static void registerRoutes(httplib::Server &server, std::shared_ptr<RelayService> relay);
    RelayStore &store() { return m_store; }

private:
    struct Refusal {
        int status;
        const char *message;
    };

    void poll(const httplib::Request &request, httplib::Response &response);
    void send(const httplib::Request &request, httplib::Response &response);
    void clear(const httplib::Request &request, httplib::Response &response);
    // Checks the key and the room's rate; answers the refusal in `response` if any.
    bool admit(const std::string &room, const httplib::Request &request,
               httplib::Response &response);
    void sweepUntilStopped();

    RelayLimits m_limits;
    RelayStore m_store;
    RoomRateLimiter m_rateLimiter;
    std::mutex m_sweepMutex;
    std::condition_variable m_sweepWake;
    bool m_stopping = false;
    std::thread m_sweeper;
};

} // namespace relay
