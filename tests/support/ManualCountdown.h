/*
 * Holds one callback and the time left until it, and runs it inside advance() once that time is
 * used up. The held callback is also what marks the countdown as active.
 */
#pragma once

#include "core/Countdown.h"

// A countdown whose time moves only when the test advances it.
class ManualCountdown final : public Countdown {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> expired) override
    {
        m_remaining = delay;
        m_expired = std::move(expired);
    }
    void cancel() override { m_expired = nullptr; }
    bool isActive() const override { return m_expired != nullptr; }

    void advance(std::chrono::milliseconds elapsed)
    {
        if (!m_expired) return;
        m_remaining -= elapsed;
        if (m_remaining.count() > 0) return;
        // Cleared before the call, so that a countdown the callback starts anew is not wiped
        // afterwards.
        auto expired = std::exchange(m_expired, nullptr);
        expired();
    }

private:
    std::chrono::milliseconds m_remaining{0};
    std::function<void()> m_expired;
};
