#pragma once

// A long-running service that start-up starts and termination stops (update check,
// relay polling, global hotkeys).
class BackgroundService {
public:
    virtual ~BackgroundService() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// Stands in for a service this build does not provide.
class AbsentBackgroundService final : public BackgroundService {
public:
    void start() override {}
    void stop() override {}
};
