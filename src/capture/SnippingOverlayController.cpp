/*
 * Runs one snip from overlay to question. startSnipping puts a panel on each screen, and the
 * panels' callbacks lead back to finishSnipping or cancelSnipping. A finished selection is
 * captured, the image goes into AppState, the HUD comes forward and the vision request starts. The
 * panel list doubles as the "overlay is open" flag, so both endings go through closePanels.
 */
#include "SnippingOverlayController.h"

#include "ScreenCaptureService.h"
#include "SnippingPanel.h"
#include "core/AppState.h"
#include "core/AppWindows.h"
#include "core/ScreenCoordinates.h"
#include "services/GroqVisionService.h"
#include "services/MerrowError.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <cstdio>

namespace {
SnippingOverlayController *g_shared = nullptr;
} // namespace

SnippingOverlayController::SnippingOverlayController(AppState &state,
                                                     ScreenCaptureService &capture,
                                                     GroqVisionService &vision,
                                                     AppWindows &windows, QObject *parent)
    : QObject(parent), m_state(state), m_capture(capture), m_vision(vision), m_windows(windows)
{
    // The first controller built becomes the shared one; a later one leaves it in place, and only
    // the registered one clears the pointer on destruction.
    if (!g_shared) g_shared = this;
    // Panels laid out for displays that changed under them would report wrong rectangles.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &SnippingOverlayController::cancelSnipping);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this,
            &SnippingOverlayController::cancelSnipping);
}

SnippingOverlayController::~SnippingOverlayController()
{
    // Panels have no parent, so the controller deletes those still open. Closed ones have left the
    // list and wait for their own deferred deletion.
    qDeleteAll(m_snippingWindows);
    if (g_shared == this) g_shared = nullptr;
}

SnippingOverlayController *SnippingOverlayController::shared()
{
    return g_shared;
}

void SnippingOverlayController::startSnipping()
{
    if (!m_snippingWindows.isEmpty()) return;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    // A closed panel lives until its deferred deletion and may outlast the controller, so its
    // callbacks check a guarded pointer first.
    const QPointer<SnippingOverlayController> self(this);
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        const QRectF frame = ScreenCoordinates::fromDesktop(screen->geometry(), primary->geometry());
        auto *panel = new SnippingPanel(
            screen, SnippingSelectionView(
                        frame, [self](QRectF rect) { if (self) self->finishSnipping(rect); },
                        [self] { if (self) self->cancelSnipping(); }));
        // Shown before the keyboard is taken, because the grab gives up at once on a hidden panel.
        panel->orderFront();
        m_snippingWindows.append(panel);
    }
    // The first panel takes the keyboard rather than the focus: Escape reaches it whatever
    // window has focus, and that window keeps it once the overlay is gone.
    m_snippingWindows.first()->takeKeyboard();
}

void SnippingOverlayController::closePanels()
{
    // A panel may be the one whose event handler runs now: it goes once that returns.
    for (SnippingPanel *panel : std::as_const(m_snippingWindows)) {
        panel->hide();
        panel->deleteLater();
    }
    // An empty list lets startSnipping open a new overlay even while the old panels still await
    // deletion.
    m_snippingWindows.clear();
}

// Also the slot for display changes; with no panel open it has no effect. No snipHandled is
// emitted.
void SnippingOverlayController::cancelSnipping()
{
    closePanels();
}

void SnippingOverlayController::finishSnipping(const QRectF &rect)
{
    // The panels are hidden before the capture is requested, as they lie over the region to be
    // captured.
    closePanels();
    m_capture.captureRegion(rect, this, [this, rect](std::optional<CapturedScreenData> captured) {
        // Without an image AppState and the HUD stay as they were, and listeners get false.
        if (!captured) {
            Q_EMIT snipHandled(rect, false);
            return;
        }
        m_state.setCapturedImage(captured->displayImage, captured->base64JPEG);
        m_state.setIsOverlayVisible(true);
        m_state.setSelectedTab(HUDTab::AiAssistant);
        m_windows.orderHudFront();
        ask(captured->base64JPEG);
        // True means the request was started, not answered; a later failure is only printed by
        // ask.
        Q_EMIT snipHandled(rect, true);
    });
}

void SnippingOverlayController::ask(const QString &base64JPEG)
{
    m_vision.analyzeImage(base64JPEG).onFailed(this, [](const MerrowError &error) {
        std::printf("Vision analysis error: %s\n", qPrintable(error.description));
        std::fflush(stdout);
    });
}
