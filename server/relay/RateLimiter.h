#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace relay {

// A token bucket per key (a room, a client address): `burst` requests at once, refilled
// at `perSecond`. Every poll and send takes from it, on many threads at once: the keys
// are spread over shards with a lock of their own, so requests of different rooms seldom
// wait for one another, nor for the forgetting of full buckets.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double perSecond, double burst);

    // Takes one token; when none is left, answers how long until one is.
    std::optional<Clock::duration> take(std::string_view key, Clock::time_point now);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept
        {
            return std::hash<std::string_view>{}(text);
        }
    };
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    static constexpr std::size_t kFirstPrune = 256;
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, Bucket, Hash, std::equal_to<>> buckets;
        std::size_t pruneAt = kFirstPrune;
    };
    void forgetFullBuckets(Shard &shard, Clock::time_point now) const;

    double m_perSecond;
    double m_burst;
    std::array<Shard, 16> m_shards;
};

} // namespace relay
