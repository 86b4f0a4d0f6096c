/*
 * Builds the HUD window, loads its QML and ties it to the application state. Two state signals
 * drive visibility and click-through, and the panel's own cardArea property drives the area that
 * takes input. Each of the three is also applied once during construction, because the signals
 * report only later changes.
 */
#include "StealthWindowController.h"

#include "PanelPlacement.h"
#include "core/AppState.h"
#include "core/ScreenCoordinates.h"

#include <QQmlProperty>
#include <QQuickItem>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {
StealthWindowController *g_shared = nullptr;
}

StealthWindowController::StealthWindowController(AppState &state, QQmlEngine *engine,
                                                 WindowSystem &windowSystem, QScreen *primaryScreen,
                                                 QObject *parent)
    : QObject(parent), m_window(std::make_unique<StealthWindow>(initialGeometry(primaryScreen),
                                                                engine, windowSystem))
{
    // Loaded before the wiring below, which looks up cardArea on the root object this creates.
    m_window->setSource(panelSource());

    StealthWindow *window = m_window.get();
    const auto followVisibility = [window, &state] {
        if (state.isOverlayVisible())
            window->orderFrontRegardless();
        else
            window->orderOut();
    };
    const auto followClickThrough = [window, &state] {
        window->setIgnoresMouseEvents(state.isClickThrough());
    };
    // The panel says where its card is (only the header while collapsed).
    QQmlProperty(window->rootObject(), u"cardArea"_s)
        .connectNotifySignal(window, SLOT(followPanelCardArea()));
    connect(&state, &AppState::isOverlayVisibleChanged, this, followVisibility);
    connect(&state, &AppState::isClickThroughChanged, this, followClickThrough);
    // Like published values, both apply the current value once right away.
    followVisibility();
    // Runs before the card area is applied: followPanelCardArea() sets the input area only when
    // the window is not ignoring the mouse.
    followClickThrough();
    window->followPanelCardArea();

    // The first controller stays the shared one; a later one does not replace it, and only the
    // registered one clears the pointer when destroyed.
    if (!g_shared) g_shared = this;
}

QUrl StealthWindowController::panelSource()
{
    return QUrl(u"qrc:/MerrowAI/HudPanel.qml"_s);
}

StealthWindowController::~StealthWindowController()
{
    if (g_shared == this) g_shared = nullptr;
}

StealthWindowController *StealthWindowController::shared()
{
    return g_shared;
}

// initialFrame() counts y upwards from the bottom, so the result is flipped to Qt's downward y.
// With the 1440 x 900 fallback it gives x = 1440 - 480 - 24 = 936 and y = 900 - 620 - 24 = 256,
// and the flip puts the top edge at 24.
QRect StealthWindowController::initialGeometry(QScreen *primaryScreen)
{
    if (!primaryScreen)
        return ScreenCoordinates::toTopLeft(PanelPlacement::initialFrame(std::nullopt),
                                            PanelPlacement::kFallbackFrame.height())
            .toRect();
    // Both conversions must use the full screen height, not the available one, or the two flips
    // would not cancel out.
    const qreal primaryHeight = primaryScreen->geometry().height();
    const QRectF visible =
        ScreenCoordinates::toBottomLeft(primaryScreen->availableGeometry(), primaryHeight);
    return ScreenCoordinates::toTopLeft(PanelPlacement::initialFrame(visible), primaryHeight)
        .toRect();
}
