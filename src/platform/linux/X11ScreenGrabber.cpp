/*
 * Copies a rectangle of the X root window into a QImage and hands it back through the event loop.
 * grab() converts the logical area to device pixels, readRoot() clips and reads it while blocking
 * on the server's reply, and the image is then scaled to the requested size if nothing was
 * clipped. Success and failure alike reach done from a zero timer, so it does not run before
 * grab() returns.
 */
#include "X11ScreenGrabber.h"

#include "X11Connection.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

// The root window's pixels inside `area` (device pixels), or a reason.
ScreenGrabber::Result readRoot(xcb_connection_t *c, const QRect &area)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const QRect root(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    // GetImage is refused when the rectangle reaches outside the screen, so the area is clipped
    // first: x = -10 with width 100 becomes x = 0 with width 90.
    const QRect inside = area.intersected(root);
    if (inside.isEmpty()) return ScreenGrabber::Result::failed(u"the area lies outside the screen"_s);
    if (screen->root_depth != 24 && screen->root_depth != 32)
        return ScreenGrabber::Result::failed(u"unsupported root depth %1"_s.arg(screen->root_depth));

    xcb_generic_error_t *error = nullptr;
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(inside.x()),
                      int16_t(inside.y()), uint16_t(inside.width()), uint16_t(inside.height()),
                      ~0u),
        &error);
    if (!reply) {
        const int code = error ? error->error_code : 0;
        std::free(error);
        return ScreenGrabber::Result::failed(u"GetImage on the root window failed (X error %1)"_s.arg(code));
    }
    const int bytes = xcb_get_image_data_length(reply);
    // The image below is read as rows of width * 4 bytes, so a shorter reply would be read past
    // its end. An area of 100 by 50 pixels needs 20000 bytes.
    if (bytes < inside.width() * inside.height() * 4) {
        std::free(reply);
        return ScreenGrabber::Result::failed(u"the X server sent a short image"_s);
    }
    // ZPixmap at depth 24 is 32 bits a pixel, little-endian BGRX: Qt's RGB32.
    QImage image(xcb_get_image_data(reply), inside.width(), inside.height(),
                 inside.width() * 4, QImage::Format_RGB32);
    // The first image only borrows the reply's memory, so the pixels must be copied before the
    // reply is freed.
    QImage copy = image.copy();
    std::free(reply);
    return ScreenGrabber::Result::grabbed(std::move(copy));
}

} // namespace

QString X11ScreenGrabber::name() const
{
    return u"X11"_s;
}

void X11ScreenGrabber::grab(const Request &request, QObject *context, Done done)
{
    xcb_connection_t *c = X11Connection::get();
    Result result = Result::unavailable(u"no X11 connection"_s);
    if (c) {
        // Root pixels are device pixels: Qt's logical points times the scale factor.
        const QScreen *screen = QGuiApplication::primaryScreen();
        const qreal scale = screen ? screen->devicePixelRatio() : 1.0;
        // At scale 1.5, x = 10 becomes 15 and a width of 101 becomes 151.5, rounded to 152.
        const QRect device(QPoint(qRound(request.area.x() * scale), qRound(request.area.y() * scale)),
                           QSize(qRound(request.area.width() * scale),
                                 qRound(request.area.height() * scale)));
        result = readRoot(c, device);
        // A clipped image differs in size from the device area and is returned unscaled, since
        // stretching it to the full requested size would distort it.
        if (result.outcome == Result::Outcome::Grabbed && !request.pixelSize.isEmpty() &&
            result.image.size() == device.size() && device.size() != request.pixelSize)
            result.image = result.image.scaled(request.pixelSize, Qt::IgnoreAspectRatio,
                                               Qt::SmoothTransformation);
    }
    QTimer::singleShot(0, context, [done = std::move(done), result = std::move(result)] {
        done(result);
    });
}
