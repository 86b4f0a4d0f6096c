#pragma once

#include "HttpMessage.h"
#include "HttpReply.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

// Routes requests by exact path and method to their handlers. An engine reads the
// requests and hands each to dispatch().
class Router {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    using DeferredHandler =
        std::function<void(const HttpRequest &, const std::shared_ptr<HttpReply> &)>;

    void get(const std::string &path, Handler handler);
    void post(const std::string &path, Handler handler);
    // Handlers that answer later, or as a stream, through their reply.
    void getDeferred(const std::string &path, DeferredHandler handler);
    void postDeferred(const std::string &path, DeferredHandler handler);

    // Answers unknown paths with 404 and other methods of a known path with 405; HEAD
    // goes to the GET handler. A handler that throws answers 500.
    void dispatch(const HttpRequest &request, const std::shared_ptr<HttpReply> &reply) const;

private:
    void add(const std::string &method, const std::string &path, DeferredHandler handler);
    static DeferredHandler immediate(Handler handler);

    std::map<std::string, std::map<std::string, DeferredHandler>> m_routes; // path, method
};
