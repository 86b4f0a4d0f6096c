/*
 * Declares the object that turns application events into calls on the state, the windows and the
 * background services. It holds them by reference and owns none, so they must outlive it.
 */
#pragma once

#include "AppWindows.h"
#include "BackgroundService.h"

#include <QObject>

class AppState;

// Start-up, reopen and termination of the application.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Copying this struct copies references only, so the delegate's copy still reaches the
    // caller's services.
    struct Services {
        BackgroundService &updates;
        BackgroundService &relay;
        BackgroundService &hotkeys;
    };

    AppDelegate(AppState &state, AppWindows &windows, Services services, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The delegate main() created; null before that.
    static AppDelegate *instance();

    void applicationDidFinishLaunching();
    bool applicationShouldHandleReopen();
    void applicationWillTerminate();

    Q_INVOKABLE void showOnboarding();
    Q_INVOKABLE void showSettings();
    Q_INVOKABLE void quitApp();

private:
    AppState &m_state;
    AppWindows &m_windows;
    Services m_services;
};
