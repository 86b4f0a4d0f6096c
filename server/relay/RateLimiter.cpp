#include "RateLimiter.h"

#include <algorithm>

namespace relay {

RateLimiter::RateLimiter(double perSecond, double burst)
    : m_perSecond(perSecond), m_burst(std::max(burst, 1.0))
{
}

std::optional<RateLimiter::Clock::duration> RateLimiter::take(std::string_view key,
                                                              Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_buckets.size() >= m_pruneAt) forgetFullBuckets(now);
    auto [it, inserted] = m_buckets.try_emplace(std::string(key), Bucket{m_burst, now});
    Bucket &bucket = it->second;
    const std::chrono::duration<double> elapsed = now - bucket.updated;
    bucket.tokens = std::min(m_burst, bucket.tokens + elapsed.count() * m_perSecond);
    bucket.updated = now;
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return std::nullopt;
    }
    const std::chrono::duration<double> wait((1.0 - bucket.tokens) / m_perSecond);
    return std::chrono::duration_cast<Clock::duration>(wait);
}

void RateLimiter::forgetFullBuckets(Clock::time_point now)
{
    // A bucket that has refilled completely behaves exactly like a new one.
    std::erase_if(m_buckets, [&](const auto &entry) {
        const std::chrono::duration<double> elapsed = now - entry.second.updated;
        return entry.second.tokens + elapsed.count() * m_perSecond >= m_burst;
    });
    m_pruneAt = std::max<std::size_t>(4096, m_buckets.size() * 2);
}

} // namespace relay
