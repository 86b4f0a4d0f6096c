/*
 * Owns the HUD and the setup guide. Showing either one creates its controller if needed, while
 * hiding the HUD never does. Finishing the guide marks the overlay visible and brings the HUD to
 * the front.
 */
#pragma once

#include "OnboardingWindowController.h"
#include "StealthWindowController.h"
#include "core/AppWindows.h"

#include <QQmlComponent>
#include <memory>

class AppState;
class Permissions;
class QScreen;

// The application's windows, each created on first use.
class DesktopWindows final : public AppWindows {
public:
    DesktopWindows(AppState &state, QQmlEngine *engine, WindowSystem &windowSystem,
                   Permissions &permissions, QScreen *primaryScreen);
    ~DesktopWindows() override;

    void orderHudFront() override;
    void orderHudOut() override;
    void showOnboarding() override;

    // This and onboarding() are null until the window in question has first been shown.
    StealthWindowController *hud() const { return m_hud.get(); }
    OnboardingWindowController *onboarding() const { return m_onboarding.get(); }

private:
    StealthWindowController &ensureHud();

    AppState &m_state;
    QQmlEngine *m_engine;
    WindowSystem &m_windowSystem;
    Permissions &m_permissions;
    QScreen *m_primaryScreen;
    // Filled only if onboarding was already complete at construction, and released once the HUD
    // exists.
    std::unique_ptr<QQmlComponent> m_hudTypes;
    std::unique_ptr<StealthWindowController> m_hud;
    std::unique_ptr<OnboardingWindowController> m_onboarding;
};
