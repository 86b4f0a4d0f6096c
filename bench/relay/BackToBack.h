#pragma once

#include "ClientThreads.h"
#include "KeptAliveConnection.h"

#include <chrono>
#include <functional>

struct RequestRate {
    double perSecond = 0; // answered 200
    double p99Ms = 0;
    double maxMs = 0;
    long failed = 0; // other statuses and transport errors
};

// Request `i` of connection `connection`.
using BenchRequest = std::function<boost::asio::awaitable<BenchReply>(
    KeptAliveConnection &, int connection, long i)>;

// `connections` kept-alive connections spread over `clients`, each making its requests
// one after another for `length`; connection c talks to port `portOf(c)`.
RequestRate backToBack(ClientThreads &clients, int connections, std::chrono::seconds length,
                       const std::function<int(int)> &portOf, const BenchRequest &request);
