/*
 * Carries out the start-up, reopen and termination steps by driving the shared state, the windows
 * and the background services. The stored onboarding flag decides whether start-up and reopen
 * bring up the HUD or the onboarding window. A file-level pointer lets other code reach the
 * delegate while it lives.
 */
#include "AppDelegate.h"

#include "AppState.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
AppDelegate *g_instance = nullptr;
}

AppDelegate::AppDelegate(AppState &state, AppWindows &windows, Services services, QObject *parent)
    : QObject(parent), m_state(state), m_windows(windows), m_services(services)
{
    g_instance = this;
}

AppDelegate::~AppDelegate()
{
    // A newer delegate may have taken the pointer over; destroying an older one must not clear it.
    if (g_instance == this) g_instance = nullptr;
}

AppDelegate *AppDelegate::instance()
{
    return g_instance;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The accessory policy (no taskbar entry, no menu) is part of the windows' own flags.
    // The silent update check starts after this callback has returned.
    QTimer::singleShot(0, this, [this] { m_services.updates.start(); });
    m_services.relay.start();
    m_services.hotkeys.start();
    if (m_state.hasCompletedOnboarding()) {
        m_windows.orderHudFront();
    } else {
        // The store starts with the overlay marked visible, so the flag is cleared along with
        // hiding the window.
        m_state.setIsOverlayVisible(false);
        m_windows.orderHudOut();
        m_windows.showOnboarding();
    }
}

bool AppDelegate::applicationShouldHandleReopen()
{
    if (!m_state.hasCompletedOnboarding()) {
        m_windows.showOnboarding();
    } else {
        m_state.setIsOverlayVisible(true);
        m_windows.orderHudFront();
    }
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    m_services.relay.stop();
    m_services.hotkeys.stop();
}

void AppDelegate::showOnboarding()
{
    m_windows.showOnboarding();
}

void AppDelegate::showSettings()
{
    m_state.setIsOverlayVisible(true);
    // This toggles: a second call closes the settings again, while the HUD still comes to the
    // front.
    m_state.setIsShowingSettings(!m_state.isShowingSettings());
    m_windows.orderHudFront();
}

void AppDelegate::quitApp()
{
    QCoreApplication::quit();
}
