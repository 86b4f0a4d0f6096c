#pragma once

#include "BackgroundService.h"

#include <utility>

// A service whose start waits until it is released: start-up keeps the services' work
// (X11 grabs, network requests) off the processor until the HUD's first frame is shown.
class HeldBackgroundService final : public BackgroundService {
public:
    explicit HeldBackgroundService(BackgroundService &service) : m_service(service) {}

    void start() override
    {
        if (m_held)
            m_startPending = true;
        else
            m_service.start();
    }
    void stop() override
    {
        m_startPending = false;
        m_service.stop();
    }
    // Starts the service now if it was asked to start while held.
    void release()
    {
        m_held = false;
        if (std::exchange(m_startPending, false)) m_service.start();
    }

private:
    BackgroundService &m_service;
    bool m_held = true;
    bool m_startPending = false;
};
