#pragma once

#include "core/AppConfig.h"

#include <QNetworkRequest>
#include <optional>

// A request to the backend endpoint at `path` ("/v1/ai/chat"), carrying the installation's
// bearer token when it has one; empty when the configured address is not http(s).
std::optional<QNetworkRequest> backendRequest(const AppConfig &config, const QString &path);
