/*
 * Carries a selection from global points to pixels and Base64 JPEG, one capture at a time.
 * captureRegion() checks the request, stores it in m_running and has the application's windows
 * hidden; tryStrategy() then asks one grabber after another. A usable image goes to encode(),
 * anything else ends in failEntirely(). Both bring the windows back and close with finish(), which
 * clears m_running and answers the caller, so any new way out must do the same.
 */
#include "ScreenCaptureService.h"

#include "CaptureFailureText.h"
#include "JpegEncoding.h"
#include "core/AppState.h"
#include "core/ScreenCoordinates.h"
#include "platform/Permissions.h"
#include "platform/ScreenGrabber.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void log(const QString &line)
{
    std::printf("[ScreenCapture] %s\n", qPrintable(line));
    std::fflush(stdout);
}

struct DesktopLayout {
    QList<CaptureGeometry::CaptureDisplay> displays;
    QList<QRectF> desktopFrames; // the same displays in Qt's coordinates
    qsizetype mainIndex = -1;
};

// Fills both lists in the same order, one entry per screen, so that a single index fits either.
// Without a primary screen the layout stays empty, and captureRegion() then returns nothing.
DesktopLayout currentLayout()
{
    DesktopLayout layout;
    const QList<QScreen *> screens = QGuiApplication::screens();
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary) return layout;
    const QRectF primaryFrame = primary->geometry();
    for (const QScreen *screen : screens) {
        layout.desktopFrames.append(screen->geometry());
        layout.displays.append(
            {ScreenCoordinates::fromDesktop(screen->geometry(), primaryFrame),
             screen->devicePixelRatio()});
        if (screen == primary) layout.mainIndex = layout.displays.size() - 1;
    }
    return layout;
}

QRect outward(const QRectF &rect)
{
    // Grows to whole coordinates so no selected edge is lost: x from 10.4 to 15.6 becomes 10 to
    // 16.
    return rect.toAlignedRect();
}

} // namespace

ScreenCaptureService::ScreenCaptureService(AppState &state, Permissions &permissions,
                                           std::vector<ScreenGrabber *> strategies,
                                           OwnWindows &ownWindows, JpegEncoder encoder,
                                           QObject *parent)
    : QObject(parent), m_state(state), m_permissions(permissions),
      m_strategies(std::move(strategies)), m_ownWindows(ownWindows), m_encoder(std::move(encoder))
{
}

ScreenCaptureService *ScreenCaptureService::shared()
{
    static auto *instance = new ScreenCaptureService(
        *AppState::shared(), Permissions::platform(), ScreenGrabber::platformStrategies(),
        OwnWindows::platform(), &JpegEncoding::encode, AppState::shared());
    return instance;
}

void ScreenCaptureService::requestPermission()
{
    m_permissions.requestScreenCapture();
}

void ScreenCaptureService::captureRegion(const QRectF &cocoaRect, QObject *context,
                                         Completion done)
{
    const QPointer<QObject> guard(context);
    // Refusals are queued, so `done` never runs inside captureRegion() itself, and a context
    // destroyed before delivery takes the pending call with it.
    const auto nothing = [guard, done] {
        QMetaObject::invokeMethod(
            guard, [done] { done(std::nullopt); }, Qt::QueuedConnection);
    };
    if (CaptureGeometry::isTooSmall(cocoaRect)) return nothing();
    const DesktopLayout layout = currentLayout();
    // The choice falls back to the main or first display when nothing overlaps, so it is empty
    // only without displays. That is why the overlap needs its own test below.
    const auto chosen = CaptureGeometry::chooseDisplay(layout.displays, layout.mainIndex, cocoaRect);
    if (!chosen) return nothing();
    // Not a permission problem: the user's selection shows no display at all.
    if (!CaptureGeometry::meetsAnyDisplay(layout.displays, cocoaRect)) {
        log(u"The selection lies outside every display; nothing captured."_s);
        return nothing();
    }
    // There is one m_running slot; starting again would overwrite the pending caller's `done` and
    // leave it unanswered.
    if (m_running) {
        log(u"A capture is already running; this one is dropped."_s);
        return nothing();
    }

    // Keeps a snapshot of the layout, so every strategy works from the same geometry even if
    // displays change during a grab. It must be in place before hideForGrab(), because the
    // callback reads it.
    m_running = Running{cocoaRect,
                        layout.displays.at(*chosen),
                        layout.desktopFrames.at(*chosen),
                        layout.desktopFrames.at(layout.mainIndex),
                        CaptureGeometry::primaryHeight(layout.displays),
                        context,
                        std::move(done),
                        std::nullopt};
    m_ownWindows.hideForGrab(this, [this] { tryStrategy(0); });
}

void ScreenCaptureService::tryStrategy(std::size_t index)
{
    if (index >= m_strategies.size()) return failEntirely();
    ScreenGrabber *grabber = m_strategies.at(index);
    // Use this reference only to build the request: the grab's callback can end the run and
    // destroy what it refers to.
    const Running &run = *m_running;

    ScreenGrabber::Request request;
    if (grabber->addressing() == ScreenGrabber::Addressing::Display) {
        // Source coordinates start at the display's own corner, so its desktop position is added
        // back: x 100 on a display at 1920 becomes 2020.
        const QRectF source = CaptureGeometry::displaySourceRect(run.rect, run.display.frame);
        request.area = outward(source.translated(run.displayDesktopFrame.topLeft()));
        request.pixelSize = CaptureGeometry::outputPixelSize(run.rect, run.display.scale);
    } else {
        // Here the rectangle is reflected at the primary's height and shifted by the primary's
        // desktop position, with no clamping to a display.
        const QRectF topLeft = ScreenCoordinates::toTopLeft(run.rect, run.primaryHeight);
        request.area = outward(topLeft.translated(run.primaryDesktopFrame.topLeft()));
        request.pixelSize = CaptureGeometry::outputPixelSize(run.rect, run.display.scale);
    }

    log(u"Attempting %1 capture..."_s.arg(grabber->name()));
    grabber->grab(request, this, [this, index, name = grabber->name()](ScreenGrabber::Result result) {
        switch (result.outcome) {
        // A skipped strategy leaves lastError alone, so its message cannot set off the permission
        // request. A failed one overwrites it, so the latest failure counts.
        case ScreenGrabber::Result::Outcome::Unavailable:
            log(u"%1 not available (%2); skipped."_s.arg(name, result.error));
            return tryStrategy(index + 1);
        case ScreenGrabber::Result::Outcome::Failed:
            log(u"%1 failed: %2"_s.arg(name, result.error));
            m_running->lastError = result.error;
            return tryStrategy(index + 1);
        case ScreenGrabber::Result::Outcome::Grabbed:
            break;
        }
        log(u"%1 succeeded! Image: %2x%3"_s.arg(name).arg(result.image.width()).arg(result.image.height()));
        // An image this small ends the capture without trying the remaining strategies.
        if (result.image.width() < CaptureGeometry::kMinimumPixels ||
            result.image.height() < CaptureGeometry::kMinimumPixels)
            return failEntirely();
        encode(result.image);
    });
}

void ScreenCaptureService::encode(const QImage &image)
{
    // The windows come back before the encoding, which is the slow part.
    m_ownWindows.showAgain();
    const std::optional<QByteArray> jpeg = m_encoder(image);
    // The screen was readable here, so the caller gets nothing but no permission help is shown.
    if (!jpeg) return finish(std::nullopt);
    QImage displayImage = image;
    // 600 pixels for a 300-point selection give a ratio of 2, so the image draws 300 wide. The
    // width cannot be zero, as captureRegion() turns away sides under 4.
    displayImage.setDevicePixelRatio(image.width() / m_running->rect.width());
    finish(CapturedScreenData{image, displayImage, QString::fromLatin1(jpeg->toBase64()),
                              m_running->rect});
}

void ScreenCaptureService::failEntirely()
{
    m_ownWindows.showAgain();
    const std::optional<QString> lastError = m_running->lastError;
    log(u"All capture strategies failed. Last error: %1"_s.arg(lastError.value_or(u"unknown"_s)));
    // Only a permission-like error prompts the system again; the help text below appears after any
    // total failure, even with no error recorded.
    if (lastError && CaptureFailureText::mentionsPermission(*lastError)) requestPermission();
    m_state.setCurrentStreamingResponse(CaptureFailureText::permissionHelp());
    finish(std::nullopt);
}

void ScreenCaptureService::finish(std::optional<CapturedScreenData> result)
{
    // Takes the context and callback out and clears m_running before the call, so `done` may start
    // the next capture straight away. If the context is gone, the result is dropped.
    const QPointer<QObject> context = m_running->context;
    const Completion done = std::move(m_running->done);
    m_running.reset();
    if (context) done(std::move(result));
}
