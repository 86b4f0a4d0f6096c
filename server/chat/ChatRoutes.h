#pragma once

#include "http/HttpClient.h"
#include "http/Router.h"
#include "http/ServerOptions.h"

// POST /v1/ai/chat: validates the desktop's question and streams the chosen
// provider's answer through as server-sent events. GET /v1/ai/providers: which providers
// are configured, behind the same token. `client` outlives the router.
void registerChatRoutes(Router &router, const ServerOptions &options, HttpClient &client);
