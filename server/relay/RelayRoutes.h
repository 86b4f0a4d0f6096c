#pragma once

#include "http/ServerOptions.h"

#include <httplib.h>

// The phone relay's endpoints, storing rooms in DATA-DIR/relay.sqlite3.
void registerRelayRoutes(httplib::Server &http, const ServerOptions &options);
