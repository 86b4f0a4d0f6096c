#include "DesktopWindows.h"

#include "core/AppState.h"

DesktopWindows::DesktopWindows(AppState &state, QQmlEngine *engine, WindowSystem &windowSystem,
                               Permissions &permissions, QScreen *primaryScreen)
    : m_state(state), m_engine(engine), m_windowSystem(windowSystem), m_permissions(permissions),
      m_primaryScreen(primaryScreen)
{
    // A start that shows the HUD has its QML types loaded on the engine's loader thread
    // while the rest of the start runs; creating the panel then finds them ready.
    if (state.hasCompletedOnboarding())
        m_hudTypes = std::make_unique<QQmlComponent>(
            engine, StealthWindowController::panelSource(), QQmlComponent::Asynchronous);
}

DesktopWindows::~DesktopWindows() = default;

StealthWindowController &DesktopWindows::ensureHud()
{
    if (!m_hud) {
        m_hud = std::make_unique<StealthWindowController>(m_state, m_engine, m_windowSystem,
                                                          m_primaryScreen);
        m_hudTypes.reset();
    }
    return *m_hud;
}

void DesktopWindows::orderHudFront()
{
    ensureHud().window()->orderFrontRegardless();
}

void DesktopWindows::orderHudOut()
{
    if (m_hud) m_hud->window()->orderOut();
}

void DesktopWindows::showOnboarding()
{
    if (!m_onboarding)
        m_onboarding = std::make_unique<OnboardingWindowController>(
            m_engine, m_windowSystem, m_permissions, [this] {
                m_state.setIsOverlayVisible(true);
                orderHudFront();
            });
    m_onboarding->show();
}
