#pragma once

#include "http/Router.h"
#include "http/ServerOptions.h"

#include <functional>

// GET /v1/app/identity?nonce=N: {"answer": challengeAnswer(token, port, N)} with the
// port the server is bound to; 404 on a server without a token, 400 for a malformed
// nonce.
void registerIdentityRoutes(Router &router, const ServerOptions &options,
                            std::function<int()> boundPort);
