#pragma once

#include <QList>
#include <QObject>
#include <QRectF>

class AppState;
class AppWindows;
class GroqVisionService;
class ScreenCaptureService;
class SnippingPanel;

// Snip and solve: covers every display with a dimmed overlay, lets the user drag out a
// rectangle, captures it and asks the vision client about it.
class SnippingOverlayController : public QObject {
    Q_OBJECT
public:
    SnippingOverlayController(AppState &state, ScreenCaptureService &capture,
                              GroqVisionService &vision, AppWindows &windows,
                              QObject *parent = nullptr);
    ~SnippingOverlayController() override;

    // The controller main() created; null before that.
    static SnippingOverlayController *shared();

    // One panel per display, in the platform's screen order; empty when not snipping.
    const QList<SnippingPanel *> &snippingWindows() const { return m_snippingWindows; }

    // Opens the overlay on every display; does nothing while it is open.
    void startSnipping();
    // Closes the overlay without capturing.
    void cancelSnipping();
    // Closes the overlay, captures `rect` (global bottom-left points) and asks about it.
    void finishSnipping(const QRectF &rect);

Q_SIGNALS:
    // A finished selection (global bottom-left points) was captured and the question went
    // out, or nothing was sent.
    void snipHandled(QRectF rect, bool asked);

private:
    void closePanels();
    void ask(const QString &base64JPEG);

    AppState &m_state;
    ScreenCaptureService &m_capture;
    GroqVisionService &m_vision;
    AppWindows &m_windows;
    QList<SnippingPanel *> m_snippingWindows;
};
