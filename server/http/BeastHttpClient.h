#pragma once

#include "HttpClient.h"

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>

struct HttpClientPool;

// The engine's HttpClient. Each call runs on the executor `executorForCall` gives when
// it is made (the caller's own thread, so its events wake no other).
class BeastHttpClient final : public HttpClient {
public:
    explicit BeastHttpClient(std::function<boost::asio::any_io_executor()> executorForCall);
    ~BeastHttpClient() override;

    std::shared_ptr<ClientCall> post(const std::string &url, const HttpHeaders &headers,
                                     std::string body, ClientTimeouts timeouts,
                                     ClientEvents events) override;

    // Cancels every call, also those started later, so none keeps what waits for it.
    void stop();

private:
    std::shared_ptr<HttpClientPool> m_pool;
};
