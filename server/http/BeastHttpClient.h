#pragma once

#include "HttpClient.h"

#include <boost/asio/any_io_executor.hpp>
#include <memory>

// The engine's HttpClient, on the executor's threads.
std::unique_ptr<HttpClient> makeBeastHttpClient(boost::asio::any_io_executor executor);
