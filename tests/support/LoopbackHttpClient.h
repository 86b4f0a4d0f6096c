#pragma once

#include "http/HttpMessage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What came back for a request.
struct LoopbackAnswer {
    int status = 0;
    HttpHeaders headers;
    std::string body; // empty when the body was handed over piece by piece

    std::string header(std::string_view name) const { return headers.value(name); }
};

// An answer, or why none came whole.
class LoopbackResult {
public:
    static LoopbackResult whole(LoopbackAnswer answer);
    // `answer` holds what arrived before `why`: a status of 0 when nothing did.
    static LoopbackResult failed(LoopbackAnswer answer, std::string why);

    // True when the answer ended as its framing says.
    explicit operator bool() const { return m_error.empty(); }
    // The answer, also one cut off after its head; throws when no head arrived.
    const LoopbackAnswer &operator*() const;
    const LoopbackAnswer *operator->() const { return &**this; }
    int status() const { return m_answer.status; }
    const std::string &error() const { return m_error; }

private:
    LoopbackAnswer m_answer;
    std::string m_error;
};

// A synchronous HTTP/1.1 client for one loopback port, keeping its connection alive
// between requests (a new one when the server has closed it). Every wait is bounded.
class LoopbackHttpClient {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Request {
        std::string method = "GET";
        std::string path; // with the query
        Headers headers;
        std::string body;
    };
    // Takes each piece of a body as it arrives; false stops reading and drops the
    // connection.
    using PieceReader = std::function<bool(std::string_view piece)>;

    explicit LoopbackHttpClient(int port);
    ~LoopbackHttpClient();
    LoopbackHttpClient(const LoopbackHttpClient &) = delete;
    LoopbackHttpClient &operator=(const LoopbackHttpClient &) = delete;

    void setConnectTimeout(std::chrono::milliseconds timeout);
    // Longest silence while waiting for the answer's head or its next piece.
    void setReadTimeout(std::chrono::milliseconds timeout);

    LoopbackResult get(const std::string &path, const Headers &headers = {});
    LoopbackResult head(const std::string &path, const Headers &headers = {});
    LoopbackResult post(const std::string &path, const Headers &headers, const std::string &body,
                        const std::string &contentType = "application/json");
    LoopbackResult send(const Request &request);
    // The body goes to `reader` instead of the answer.
    LoopbackResult send(const Request &request, const PieceReader &reader);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// `text` for a query value: every byte but letters, digits and "-._~" as %XX.
std::string percentEncoded(std::string_view text);
