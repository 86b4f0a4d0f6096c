#pragma once

#include "HttpMessage.h"

#include <chrono>
#include <functional>
#include <string>

// The answer to one request, given when the route is ready: at once, after a wait, or
// as a stream. Every call is safe from any thread; the engine serialises them on the
// request's connection. Only the first answer counts.
class HttpReply {
public:
    virtual ~HttpReply() = default;

    // A whole answer.
    virtual void send(HttpResponse response) = 0;

    // A streamed answer: status and headers now (the body of `head` is ignored), then
    // pieces until endStream() (complete) or cutStream() (the reader sees the answer
    // break off).
    virtual void startStream(HttpResponse head) = 0;
    // `written` learns whether the piece reached the connection (false: the reader is
    // gone); write the next piece after it, so a slow reader slows the writer.
    virtual void write(std::string piece, std::function<void(bool written)> written) = 0;
    virtual void endStream() = 0;
    virtual void cutStream() = 0;

    // Calls `expired` after `wait` unless an answer has begun by then.
    virtual void expireAfter(std::chrono::milliseconds wait, std::function<void()> expired) = 0;
};
