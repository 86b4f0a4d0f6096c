#pragma once

// The windows the application delegate drives: the HUD panel and the onboarding window.
class AppWindows {
public:
    virtual ~AppWindows() = default;
    // Brings the HUD panel to the front without activating the application.
    virtual void orderHudFront() = 0;
    virtual void orderHudOut() = 0;
    // Shows the onboarding window, creating it on first use.
    virtual void showOnboarding() = 0;
};
