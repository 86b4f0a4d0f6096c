#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

// A one-shot countdown that can be restarted and cancelled. Logic that waits takes one,
// so tests can move its time forward by hand.
class Countdown {
public:
    virtual ~Countdown() = default;
    // Calls `expired` once after `delay`, unless restarted or cancelled first.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> expired) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// The countdown on the event loop's clock.
class TimerCountdown final : public Countdown {
public:
    TimerCountdown();
    void start(std::chrono::milliseconds delay, std::function<void()> expired) override;
    void cancel() override;
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_expired;
};
