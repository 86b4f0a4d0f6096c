#pragma once

#include "HttpMessage.h"

#include <nlohmann/json.hpp>
#include <string_view>

// The one error shape every endpoint answers with: {"error": "<message>"}.
HttpResponse jsonResponse(int status, const nlohmann::json &body);
HttpResponse errorResponse(int status, std::string_view message);
