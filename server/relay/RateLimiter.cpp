/*
 * Refills a bucket only when a request looks at it, from the time since its last use, so no timer
 * runs; a take costs one token or returns the wait for it.
 */
#include "RateLimiter.h"

#include <algorithm>

namespace relay {

// A burst below 1 is raised to 1: a bucket capped lower could never hold the whole token a take
// needs.
RateLimiter::RateLimiter(double perSecond, double burst)
    : m_perSecond(perSecond), m_burst(std::max(burst, 1.0))
{
}

std::optional<RateLimiter::Clock::duration> RateLimiter::take(std::string_view key,
                                                              Clock::time_point now)
{
    Shard &shard = m_shards[Hash{}(key) % m_shards.size()];
    std::lock_guard lock(shard.mutex);
    auto it = shard.buckets.find(key);
    if (it == shard.buckets.end()) {
        if (shard.buckets.size() >= shard.pruneAt) forgetFullBuckets(shard, now);
        it = shard.buckets.emplace(std::string(key), Bucket{m_burst, now}).first;
    }
    Bucket &bucket = it->second;
    const std::chrono::duration<double> elapsed = now - bucket.updated;
    bucket.tokens = std::min(m_burst, bucket.tokens + elapsed.count() * m_perSecond);
    bucket.updated = now;
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return std::nullopt;
    }
    // With 0.5 tokens left at 50 per second the wait is 0.5 / 50, or 10 ms.
    const std::chrono::duration<double> wait((1.0 - bucket.tokens) / m_perSecond);
    return std::chrono::duration_cast<Clock::duration>(wait);
}

void RateLimiter::forgetFullBuckets(Shard &shard, Clock::time_point now) const
{
    // A bucket that has refilled completely behaves exactly like a new one.
    std::erase_if(shard.buckets, [&](const auto &entry) {
        const std::chrono::duration<double> elapsed = now - entry.second.updated;
        return entry.second.tokens + elapsed.count() * m_perSecond >= m_burst;
    });
    // 300 buckets left put the next pass at 600, 100 left put it at 256.
    shard.pruneAt = std::max(kFirstPrune, shard.buckets.size() * 2);
}

} // namespace relay
