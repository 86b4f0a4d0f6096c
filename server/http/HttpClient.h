#pragma once

#include "HttpMessage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// A POST in progress; see HttpClient::post().
class ClientCall {
public:
    virtual ~ClientCall() = default;
    // Sends the request; events follow.
    virtual void start() = 0;
    // Reads the next piece of the body after `body` delivered one.
    virtual void resume() = 0;
    // Delivers nothing more; reads the rest of the response within `grace` so the
    // connection can serve the next request, else drops it.
    virtual void drain(std::chrono::milliseconds grace) = 0;
    // Ends the request; no event follows once it has taken effect. Every call is safe
    // from any thread.
    virtual void cancel() = 0;
};

// What a call reports, in this order, on the engine's threads.
struct ClientEvents {
    std::function<void(int status, const HttpHeaders &headers)> head;
    // One piece of the body; the call waits for resume() before it reads on.
    std::function<void(std::string piece)> body;
    // Exactly once, unless cancelled: `complete` when the response ended as its framing
    // says (for a body framed by the connection's close: at the close), else why not.
    std::function<void(bool complete, const std::string &failure)> end;
};

struct ClientTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(10)};
    // Longest silence while waiting for the status or the next piece of the body.
    std::chrono::milliseconds idle{std::chrono::seconds(45)};
};

// Asynchronous HTTP(S) requests, keeping idle connections per origin so a later request
// does not pay for a new TCP and TLS handshake. TLS peers are verified against the
// system's certificate authorities.
class HttpClient {
public:
    static constexpr std::size_t kMaxIdlePerOrigin = 8;

    virtual ~HttpClient() = default;

    // A POST of `body` to `url` ("http(s)://host[:port]/path"), sent by start();
    // nullptr when `url` is not such an address.
    virtual std::shared_ptr<ClientCall> post(const std::string &url, const HttpHeaders &headers,
                                             std::string body, ClientTimeouts timeouts,
                                             ClientEvents events) = 0;
};
