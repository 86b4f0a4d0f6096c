/*
 * Takes a screenshot over D-Bus and cuts the requested area out of it. grab() first probes for the
 * portal's Screenshot interface; only a good reply leads on to requestScreenshot(), whose Response
 * names an image file that is loaded and handed to cut(). Up to the end of the probe a problem is
 * reported as unavailable, after it as failed. The later steps run from the event loop with
 * `context` as owner and receiver, so destroying `context` ends the grab without `done` being
 * called.
 */
#include "PortalScreenGrabber.h"

#include "PortalRequest.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kScreenshot = u"org.freedesktop.portal.Screenshot"_s;
// Limits only the reply to each method call; the wait for the Response signal has its own, longer
// limit in PortalRequest.
constexpr int kCallTimeoutMs = 3000;

// Qt's virtual desktop, which the portal's picture shows whole.
QRect virtualDesktop()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect();
}

// Maps the area from Qt's virtual desktop to picture pixels. With a desktop at (-1920, 0) sized
// 3840x1080 and a 7680x2160 picture, both scales are 2, so the area (-1820, 50, 200x100) becomes
// (200, 100, 400x200).
ScreenGrabber::Result cut(const QImage &desktop, const ScreenGrabber::Request &request)
{
    const QRect desk = virtualDesktop();
    if (desk.isEmpty()) return ScreenGrabber::Result::failed(u"no screen"_s);
    const qreal sx = qreal(desktop.width()) / desk.width();
    const qreal sy = qreal(desktop.height()) / desk.height();
    const QRect source(qRound((request.area.x() - desk.x()) * sx),
                       qRound((request.area.y() - desk.y()) * sy),
                       qRound(request.area.width() * sx), qRound(request.area.height() * sy));
    // QImage::copy() would fill anything beyond the picture with blank pixels, so the rectangle is
    // clipped first.
    const QRect inside = source.intersected(desktop.rect());
    if (inside.isEmpty())
        return ScreenGrabber::Result::failed(u"the area lies outside the portal's picture"_s);
    QImage part = desktop.copy(inside);
    // An empty pixelSize keeps the resolution of the picture as delivered.
    if (!request.pixelSize.isEmpty() && part.size() != request.pixelSize)
        part = part.scaled(request.pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return ScreenGrabber::Result::grabbed(std::move(part));
}

} // namespace

PortalScreenGrabber::PortalScreenGrabber(QDBusConnection bus) : m_bus(std::move(bus)) {}

QDBusConnection &PortalScreenGrabber::bus()
{
    if (!m_bus) m_bus = QDBusConnection::sessionBus();
    return *m_bus;
}

QString PortalScreenGrabber::name() const
{
    return u"XDG desktop portal"_s;
}

void PortalScreenGrabber::grab(const Request &request, QObject *context, Done done)
{
    // Queued, so that `done` does not run before grab() has returned, just as on the asynchronous
    // path.
    if (!bus().isConnected()) {
        QMetaObject::invokeMethod(
            context, [done] { done(Result::unavailable(u"no session bus"_s)); },
            Qt::QueuedConnection);
        return;
    }
    // A portal that answers for its Screenshot interface's version has the call.
    QDBusMessage probe = QDBusMessage::createMethodCall(
        kService, kPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    probe << kScreenshot << u"version"_s;
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(probe, kCallTimeoutMs), context);
    // The lambda holds a bare `this`: the grabber must live until the reply comes, unless
    // `context` goes first.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [this, watcher, request, context, done] {
                         watcher->deleteLater();
                         if (watcher->isError()) {
                             done(Result::unavailable(watcher->error().message()));
                             return;
                         }
                         requestScreenshot(request, context, done);
                     });
}

void PortalScreenGrabber::requestScreenshot(const Request &request, QObject *context, Done done)
{
    auto *pending = new PortalRequest(bus(), context);
    QObject::connect(pending, &PortalRequest::answered, context,
                     [pending, request, done](uint response, const QVariantMap &results) {
                         // Deferred deletion, because this runs inside a signal of `pending`
                         // itself; it also ends the request's timeout timer.
                         pending->deleteLater();
                         if (response == 1) {
                             done(Result::failed(
                                 u"the screenshot portal declined the request (permission refused)"_s));
                             return;
                         }
                         if (response != 0) {
                             done(Result::failed(u"the screenshot portal failed (response %1)"_s.arg(response)));
                             return;
                         }
                         const QUrl uri(results.value(u"uri"_s).toString());
                         QImage desktop;
                         // A missing "uri" gives an empty URL, which is not a local file and so
                         // ends here too.
                         if (!uri.isLocalFile() || !desktop.load(uri.toLocalFile())) {
                             done(Result::failed(u"the screenshot portal's picture cannot be read"_s));
                             return;
                         }
                         done(cut(desktop, request));
                     });
    QObject::connect(pending, &PortalRequest::failed, context, [pending, done](const QString &why) {
        pending->deleteLater();
        done(Result::failed(why));
    });

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kScreenshot, u"Screenshot"_s);
    // The token must be the request's own: PortalRequest is already listening on a path that ends
    // in it.
    call << QString() << QVariantMap{{u"handle_token"_s, pending->token()},
                                     {u"interactive"_s, false},
                                     {u"modal"_s, false}};
    pending->send(call, kCallTimeoutMs);
}
