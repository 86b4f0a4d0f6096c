#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string_view>

// The one error shape every endpoint answers with: {"error": "<message>"}.
void replyJson(httplib::Response &response, int status, const nlohmann::json &body);
void replyError(httplib::Response &response, int status, std::string_view message);
