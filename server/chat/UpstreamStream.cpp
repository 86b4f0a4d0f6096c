/*
 * Runs a blocking httplib request on its own thread and hands the results to a waiting handler
 * through members guarded by one mutex and one condition variable. The thread publishes the
 * status, then splits a successful body into lines or keeps an error body whole, and finally marks
 * the end. The handler calls waitForStatus() first and then either streamLines() or wholeBody(). A
 * connection returns to the pool only after httplib reports success.
 */
#include "UpstreamStream.h"

#include <httplib.h>

// m_thread is the last member declared, so the mutex, flags and buffers already exist when run()
// starts using them.
UpstreamStream::UpstreamStream(std::shared_ptr<ProviderConnections> connections,
                               const ProviderEndpoint &provider, std::string body)
    : m_connections(std::move(connections)),
      m_thread(&UpstreamStream::run, this, provider, std::move(body))
{
}

// The order matters: a finished answer first gets its grace to end by itself, then cancel() breaks
// off what still runs, and join() keeps the members alive until the thread has left them.
UpstreamStream::~UpstreamStream()
{
    awaitDrain();
    cancel();
    m_thread.join();
}

void UpstreamStream::run(ProviderEndpoint provider, std::string body)
{
    const auto address = splitProviderAddress(provider.baseUrl);
    if (!address) {
        std::lock_guard lock(m_mutex);
        m_status = 0;
        m_failure = "the provider address is not an http(s) address";
        m_ended = true;
        m_changed.notify_all();
        return;
    }

    std::unique_ptr<httplib::Client> client = m_connections->take(address->origin);

    httplib::Request request;
    request.method = "POST";
    request.path = address->path + "/chat/completions";
    request.headers = {{"Content-Type", "application/json"},
                       {"Accept", "text/event-stream"},
                       {"Accept-Encoding", "identity"}};
    if (!provider.apiKey.empty())
        request.headers.emplace("Authorization", "Bearer " + provider.apiKey);
    request.body = std::move(body);
    // Runs once the response head is in, before any body bytes; returning false makes httplib
    // abandon the request.
    request.response_handler = [this](const httplib::Response &response) {
        std::lock_guard lock(m_mutex);
        m_status = response.status;
        m_changed.notify_all();
        return !m_cancelled;
    };
    request.content_receiver = [this](const char *data, std::size_t size, uint64_t, uint64_t) {
        return receive(data, size);
    };

    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled) return;
        m_client = client.get();
    }
    const httplib::Result result = client->send(request);

    std::lock_guard lock(m_mutex);
    // Cleared before the client goes back to the pool, so a late cancel() cannot stop a connection
    // that another request has since taken.
    m_client = nullptr;
    if (result.error() == httplib::Error::Success) {
        m_completed = true;
        m_connections->giveBack(address->origin, std::move(client));
        // The stream's last line may lack its line break.
        if (m_status >= 200 && m_status < 300 && !m_pending.empty() && !m_finished)
            m_lines.push_back(std::move(m_pending));
    } else {
        m_failure = httplib::to_string(result.error());
        // A request that failed before any status turns -1 into the 0 that waitForStatus()
        // promises.
        if (m_status < 0) m_status = 0;
    }
    m_ended = true;
    m_changed.notify_all();
}

// Called by httplib for each piece of the body; false aborts the request, which then ends as a
// failure.
bool UpstreamStream::receive(const char *data, std::size_t size)
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled || m_stopped) return false;
    if (m_status < 200 || m_status >= 300) {
        // Appends only what still fits: with 60 KiB held, an 8 KiB piece adds 4 KiB. The inner min
        // keeps the unsigned subtraction from wrapping.
        m_pending.append(data,
                         std::min(size, kMaxErrorBody - std::min(kMaxErrorBody, m_pending.size())));
        return true;
    }
    if (m_finished) return true; // draining the rest of a complete answer

    m_pending.append(data, size);
    const std::size_t queued = m_lines.size();
    std::size_t start = 0;
    // Pieces may end anywhere: "data: a\r\ndata: b" queues "data: a" and leaves "data: b" pending
    // until its line break arrives.
    for (std::size_t end; (end = m_pending.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::size_t length = end - start;
        if (length > 0 && m_pending[end - 1] == '\r') --length;
        m_lines.emplace_back(m_pending, start, length);
    }
    m_pending.erase(0, start);
    // Lines that come while the handler is still writing wait and go out together.
    if (m_lines.size() > queued) m_changed.notify_all();
    return true;
}

void UpstreamStream::noteTake(Take take)
{
    if (take == Take::Finished) m_finished = true;
    if (take == Take::Stop) m_stopped = true;
    if (take != Take::More) m_changed.notify_all();
}

int UpstreamStream::waitForStatus()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_status >= 0 || m_ended; });
    return m_status < 0 ? 0 : m_status;
}

void UpstreamStream::streamLines(const LineConsumer &consume)
{
    std::unique_lock lock(m_mutex);
    std::vector<std::string> batch;
    while (true) {
        m_changed.wait(lock, [this] { return !m_lines.empty() || m_ended; });
        // Lines are tested before the end flag, so those queued just before the end are still
        // delivered.
        if (m_lines.empty()) return;
        batch.clear();
        // Swapping lets `consume` run without the lock, while the reading thread goes on filling
        // m_lines.
        batch.swap(m_lines);
        lock.unlock();
        const Take take = consume(batch);
        lock.lock();
        noteTake(take);
        if (take != Take::More) return;
    }
}

void UpstreamStream::awaitDrain()
{
    std::unique_lock lock(m_mutex);
    // Without Take::Finished there is nothing to wait for, and this returns at once.
    if (m_finished) m_changed.wait_for(lock, kDrainGrace, [this] { return m_ended; });
}

bool UpstreamStream::completed() const
{
    std::lock_guard lock(m_mutex);
    return m_completed;
}

std::string UpstreamStream::wholeBody()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ended; });
    return m_pending;
}

std::string UpstreamStream::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

void UpstreamStream::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    // stop() closes the socket, which makes the blocking send() on the other thread return.
    if (m_client) m_client->stop();
}
