#include "Countdown.h"

TimerCountdown::TimerCountdown()
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: 2.2 s must not become 2.09 s.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // The callback may restart the countdown.
        auto expired = std::exchange(m_expired, nullptr);
        if (expired) expired();
    });
}

void TimerCountdown::start(std::chrono::milliseconds delay, std::function<void()> expired)
{
    m_expired = std::move(expired);
    m_timer.start(delay);
}

void TimerCountdown::cancel()
{
    m_timer.stop();
    m_expired = nullptr;
}
