#pragma once

#include "StealthWindow.h"

#include <QObject>
#include <QPointer>
#include <memory>

class AppState;
class QScreen;

// Creates the HUD panel with the overlay view and keeps its visibility and mouse
// transparency in step with the state store.
class StealthWindowController : public QObject {
    Q_OBJECT
public:
    // `primaryScreen` null means no screen is reported.
    StealthWindowController(AppState &state, QQmlEngine *engine, WindowSystem &windowSystem,
                            QScreen *primaryScreen, QObject *parent = nullptr);
    ~StealthWindowController() override;

    // The controller main() created; null before that.
    static StealthWindowController *shared();

    StealthWindow *window() const { return m_window.get(); }

    // The placement rule applied to a screen, in Qt's top-left coordinates.
    static QRect initialGeometry(QScreen *primaryScreen);

    // The panel's QML.
    static QUrl panelSource();

private:
    std::unique_ptr<StealthWindow> m_window;
};
