#pragma once

#include "http/ServerOptions.h"

#include <httplib.h>

// GET /v1/app/identity?nonce=N: {"answer": challengeAnswer(token, port, N)}; 404 on a
// server without a token, 400 for a malformed nonce.
void registerIdentityRoutes(httplib::Server &http, const ServerOptions &options);
