#pragma once

#include "http/ServerOptions.h"

#include <httplib.h>

// POST /v1/ai/chat: validates the desktop's question and streams the chosen
// provider's answer through as server-sent events.
void registerChatRoutes(httplib::Server &http, const ServerOptions &options);
