#pragma once

#include "CaptureGeometry.h"
#include "CapturedScreenData.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class AppState;
class OwnWindows;
class Permissions;
class ScreenGrabber;

// Turns a selected rectangle into pixels, a display image and Base64 JPEG. The
// application's own windows are never in the pixels. When no strategy can read the
// screen, the answer area tells the user how to allow it.
class ScreenCaptureService : public QObject {
    Q_OBJECT
public:
    using JpegEncoder = std::function<std::optional<QByteArray>(const QImage &)>;
    using Completion = std::function<void(std::optional<CapturedScreenData>)>;

    // `strategies` are tried in order; all collaborators must outlive the service.
    ScreenCaptureService(AppState &state, Permissions &permissions,
                         std::vector<ScreenGrabber *> strategies, OwnWindows &ownWindows,
                         JpegEncoder encoder, QObject *parent = nullptr);
    static ScreenCaptureService *shared();

    // `cocoaRect` in global bottom-left points. `done` runs on the main thread with the
    // capture, or with nothing (the reason is then logged and, where the user can act,
    // shown); never after `context` is gone.
    void captureRegion(const QRectF &cocoaRect, QObject *context, Completion done);
    // Asks the system to register the application for screen capture where it prompts.
    void requestPermission();

    bool isCapturing() const { return m_running.has_value(); }

private:
    struct Running {
        QRectF rect;
        CaptureGeometry::CaptureDisplay display;
        QRectF displayDesktopFrame; // the display in Qt's coordinates
        QRectF primaryDesktopFrame;
        qreal primaryHeight = 0;
        QPointer<QObject> context;
        Completion done;
        std::optional<QString> lastError;
    };

    void tryStrategy(std::size_t index);
    void encode(const QImage &image);
    void failEntirely();
    void finish(std::optional<CapturedScreenData> result);

    AppState &m_state;
    Permissions &m_permissions;
    std::vector<ScreenGrabber *> m_strategies;
    OwnWindows &m_ownWindows;
    JpegEncoder m_encoder;
    std::optional<Running> m_running;
};
