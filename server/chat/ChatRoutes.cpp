#include "ChatRoutes.h"

#include "http/JsonReply.h"
#include "http/RequestGuard.h"

void registerChatRoutes(httplib::Server &http, const ServerOptions &options)
{
    BearerGuard guard(options.token, options.listensOnLoopback());
    http.Post("/v1/ai/chat", [guard](const httplib::Request &request, httplib::Response &response) {
        if (!guard.admit(request, response)) return;
        replyError(response, 503, "Chat is not available yet");
    });
}
