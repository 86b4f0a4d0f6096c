#pragma once

#include "http/ServerOptions.h"

#include "http/Router.h"

// The phone relay's endpoints, storing rooms in DATA-DIR/relay.sqlite3, or in the
// PostgreSQL database of --relay-store.
void registerRelayRoutes(Router &router, const ServerOptions &options);
