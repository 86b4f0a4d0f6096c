#pragma once

#include <QObject>
#include <QQuickView>
#include <functional>
#include <memory>

class Permissions;
class PermissionStatus;
class WindowSystem;

// The first-launch guide's window: titled, closable, fixed 540 x 470, floating, centred.
// Created on first use and kept when closed, so reopening shows the same view and step.
class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    // `onFinish` runs after the guide has marked onboarding complete; `permissions`, which
    // the guide's cards read and request, must outlive the controller.
    OnboardingWindowController(QQmlEngine *engine, WindowSystem &windowSystem,
                               Permissions &permissions, std::function<void()> onFinish,
                               QObject *parent = nullptr);
    ~OnboardingWindowController() override;

    void show();
    QQuickView *window() const { return m_window.get(); }
    PermissionStatus *permissionStatus() const { return m_permissionStatus; }

private Q_SLOTS:
    void finish();

private:
    void createWindow();

    QQmlEngine *m_engine;
    WindowSystem &m_windowSystem;
    PermissionStatus *m_permissionStatus;
    std::function<void()> m_onFinish;
    std::unique_ptr<QQuickView> m_window;
};
