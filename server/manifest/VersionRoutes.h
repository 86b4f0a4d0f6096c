#pragma once

#include "http/ServerOptions.h"

#include "http/Router.h"

// GET /v1/app/version: the manifest file when one is configured, else this server's
// own version with no download address. GET /v1/app/download?file=NAME.zip: an update
// archive from the manifest file's folder.
void registerVersionRoutes(Router &router, const ServerOptions &options);
