#include "Router.h"

#include "JsonReply.h"

#include <iostream>

void Router::get(const std::string &path, Handler handler)
{
    add("GET", path, immediate(std::move(handler)));
}

void Router::post(const std::string &path, Handler handler)
{
    add("POST", path, immediate(std::move(handler)));
}

void Router::getDeferred(const std::string &path, DeferredHandler handler)
{
    add("GET", path, std::move(handler));
}

void Router::postDeferred(const std::string &path, DeferredHandler handler)
{
    add("POST", path, std::move(handler));
}

void Router::add(const std::string &method, const std::string &path, DeferredHandler handler)
{
    m_routes[path][method] = std::move(handler);
}

Router::DeferredHandler Router::immediate(Handler handler)
{
    return [handler = std::move(handler)](const HttpRequest &request,
                                          const std::shared_ptr<HttpReply> &reply) {
        reply->send(handler(request));
    };
}

void Router::dispatch(const HttpRequest &request, const std::shared_ptr<HttpReply> &reply) const
{
    const auto path = m_routes.find(request.path);
    if (path == m_routes.end()) {
        reply->send(errorResponse(404, "Not found"));
        return;
    }
    auto route = path->second.find(request.method);
    // The engine sends a HEAD answer without its body.
    if (route == path->second.end() && request.method == "HEAD") route = path->second.find("GET");
    if (route == path->second.end()) {
        reply->send(errorResponse(405, "Method not allowed"));
        return;
    }
    try {
        route->second(request, reply);
    } catch (const std::exception &) {
        std::cout << "[Server] " << request.method << ' ' << request.path
                  << " failed inside its handler" << std::endl;
        reply->send(errorResponse(500, "Internal server error"));
    }
}
