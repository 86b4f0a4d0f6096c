#pragma once

#include "PollWaiters.h"
#include "RateLimiter.h"
#include "RelayStore.h"
#include "WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class Router;
struct HttpRequest;
struct HttpResponse;
class HttpReply;

namespace relay {

struct RelayLimits {
    std::size_t maxBodyBytes = 64 * 1024;
    std::size_t maxTextBytes = 16 * 1024;
    std::size_t maxPayloadBytes = 32 * 1024;
    std::size_t maxTypeBytes = 64;
    // Arrays and objects inside one another in a body; the desktop reads 1,024 levels
    // of a whole poll answer, and no message of ours nests more than two.
    int maxBodyNesting = 65;
    // Every admitted request of a room (polls, sends, clears) takes one token.
    double requestsPerSecond = 50;
    double requestBurst = 100;
    // Rooms a client address (an IPv6 /64) may open; a request of an existing room
    // takes nothing.
    double newRoomsPerMinute = 20;
    double newRoomBurst = 20;
    // Peers (load balancers) whose X-Forwarded-For names the client for these limits.
    std::vector<std::string> trustedProxies;
    std::chrono::seconds roomIdleLifetime = std::chrono::hours(24);
    std::chrono::seconds recordLifetime = std::chrono::hours(24);
    std::chrono::seconds sweepInterval = std::chrono::minutes(5);
};

// The phone relay: GET /v1/remote/poll, POST /v1/remote/send and POST /v1/remote/clear
// over a RelayStore (SQLite by default). Every request names a room code and carries a key in "X-Room-Key";
// code and key together open a room (roomId()), the first such request creates it. So a
// wrong key and an unused code answer alike: both open an empty room of the caller's
// own. A poll with "wait" (seconds, at most kMaxPollWait) and nothing to fetch waits
// for the room's next record or the end of the wait. Poll answers carry "last_id", the highest id given so far, so a client holding
// an id from another relay (or from before a reset) can tell. A background sweep
// expires idle rooms.
class RelayService {
public:
    static constexpr const char *kRoomKeyHeader = "X-Room-Key";
    static constexpr int kMaxPollWait = 25; // seconds
    // Clears, and the writes a poll does not wait for (its new room, activity), wait for
    // their commit on threads of their own; waiting polls are answered there too.
    static constexpr int kWriteThreads = 16;

    // The embedded store: one SQLite file.
    explicit RelayService(const std::filesystem::path &databaseFile, RelayLimits limits = {});
    RelayService(std::unique_ptr<RelayStore> store, RelayLimits limits);
    ~RelayService();

    // The handlers share ownership of the service, so it lives as long as the server.
    static void registerRoutes(Router &router, std::shared_ptr<RelayService> relay);
    RelayStore &store() { return *m_store; }
    std::size_t waitingPolls() const { return m_waiters.size(); }

    // A send's body read and checked, short of its room: its room code and record, or
    // its refusal answered in `response`.
    struct SendBody {
        std::string roomCode;
        RelayRecord record;
    };
    static std::optional<SendBody> readSend(const HttpRequest &request, HttpResponse &response,
                                            const RelayLimits &limits);

private:
    void poll(const HttpRequest &request, const std::shared_ptr<HttpReply> &reply);
    // The poll answer: the room's records after `afterId`.
    HttpResponse page(const std::string &room, std::int64_t afterId);
    // Answers the polls waiting in `room` for record `id`, every poll when `room` is
    // empty, on the write threads.
    void wake(std::string_view room, std::int64_t id);
    // A write off the request's path; its failure is only logged.
    void postWrite(const char *what, std::function<void()> write);
    void answerWaiter(const std::shared_ptr<PollWaiter> &waiter);
    struct AdmittedRoom {
        std::string id;
        bool isNew = false; // for the caller to bind
    };
    void send(const HttpRequest &request, const std::shared_ptr<HttpReply> &reply);
    // The send's room and record, or its refusal answered in `response`.
    std::optional<std::pair<AdmittedRoom, RelayRecord>> acceptSend(const HttpRequest &request,
                                                                   HttpResponse &response);
    void clear(const HttpRequest &request, HttpResponse &response);
    // Checks code, key and rates; answers the refusal in `response` if any.
    std::optional<AdmittedRoom> admit(const std::string &code, const HttpRequest &request,
                                      HttpResponse &response);
    void sweepUntilStopped();

    RelayLimits m_limits;
    std::unique_ptr<RelayStore> m_store;
    std::vector<std::string> m_trustedProxies; // canonical spellings
    RateLimiter m_roomRequests;
    RateLimiter m_newRoomsByClient;
    PollWaiters m_waiters;
    std::mutex m_sweepMutex;
    std::condition_variable m_sweepWake;
    bool m_stopping = false;
    std::thread m_sweeper;
    // Last, so its threads end first.
    WorkerPool m_writeWork;
};

} // namespace relay
