#pragma once

#include "http/HttpClient.h"
#include "http/ServerOptions.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

// A POST of `body` to the provider's `path` ("/chat/completions"), with its key and an
// uncompressed answer asked for; nullptr when its address is not an http(s) address.
// `timeout` is the longest silence while waiting for the answer.
std::shared_ptr<ClientCall> postToProvider(HttpClient &client, const ProviderEndpoint &provider,
                                           std::string_view path, const std::string &contentType,
                                           const std::string &accept, std::string body,
                                           std::chrono::milliseconds timeout, ClientEvents events);
