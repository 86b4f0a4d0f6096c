#pragma once

#include "HttpClient.h"

#include <boost/asio/any_io_executor.hpp>
#include <memory>

struct HttpClientPool;

// The engine's HttpClient, on the executor's threads.
class BeastHttpClient final : public HttpClient {
public:
    explicit BeastHttpClient(boost::asio::any_io_executor executor);
    ~BeastHttpClient() override;

    std::shared_ptr<ClientCall> post(const std::string &url, const HttpHeaders &headers,
                                     std::string body, ClientTimeouts timeouts,
                                     ClientEvents events) override;

    // Cancels every call, also those started later, so none keeps what waits for it.
    void stop();

private:
    std::shared_ptr<HttpClientPool> m_pool;
};
