/*
 * Gives windows their floating, click-through and blur behaviour by combining Qt flags with
 * properties and input shapes written straight to the X server. prepareFloatingPanel() has an
 * effect only before the window is shown. Without an X11 connection the direct requests are
 * skipped, while the Qt flags are still set.
 */
#include "X11WindowSystem.h"

#include "X11ChildRequests.h"
#include "X11Connection.h"

#include <QGuiApplication>
#include <QWindow>
#include <array>
#include <cstdio>
#include <cstring>
#include <xcb/shape.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

// All requests go out before the first reply is read: one round trip to the X server.
template <std::size_t N>
std::array<xcb_atom_t, N> internAtoms(xcb_connection_t *c, const std::array<const char *, N> &names)
{
    std::array<xcb_intern_atom_cookie_t, N> cookies;
    // The 0 argument asks the server to create a name it does not know yet instead of reporting it
    // missing.
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> atoms;
    for (std::size_t i = 0; i < N; ++i) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        // A failed lookup leaves XCB_ATOM_NONE in its slot, so the positions still match the
        // names.
        atoms[i] = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
    }
    return atoms;
}

} // namespace

WindowSystem &WindowSystem::platform()
{
    static X11WindowSystem system;
    return system;
}

void X11WindowSystem::prepareFloatingPanel(QWindow *window)
{
    // The properties need a native window to sit on; create() makes one without showing it.
    window->create();
    xcb_connection_t *c = X11Connection::get();
    // Once a window is mapped, the window manager expects state changes as client messages, so
    // rewriting the property would not do.
    if (!c || window->isVisible()) return;
    // Set on the unmapped window; Qt merges its own states into this list when it maps.
    const xcb_window_t id = xcb_window_t(window->winId());
    // The bindings take the atoms by position, so their order and the order of the names must
    // change together.
    const auto [above, sticky, skipTaskbar, skipPager, state, desktop] = internAtoms<6>(
        c, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
            "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE", "_NET_WM_DESKTOP"});
    const xcb_atom_t states[] = {above, sticky, skipTaskbar, skipPager};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, std::size(states),
                        states);
    // EWMH reserves this value for a window that appears on all desktops.
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    xcb_flush(c);
}

void X11WindowSystem::setInputTransparent(QWindow *window, bool transparent)
{
    window->setFlag(Qt::WindowTransparentForInput, transparent);
    window->setFlag(Qt::WindowDoesNotAcceptFocus, transparent);
    // Turning transparency off again leaves the filter installed.
    if (transparent && X11Connection::get()) X11ChildRequests::install();
}

void X11WindowSystem::setInputArea(QWindow *window, const QRect &area)
{
    xcb_connection_t *c = X11Connection::get();
    if (!c) return;
    const xcb_window_t id = xcb_window_t(window->winId());
    // A null area, with width and height both 0, removes the input shape so the whole window takes
    // input again. XCB_NONE here means no mask, not an empty one.
    if (area.isNull()) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
    } else {
        const xcb_rectangle_t rect{int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()),
                                   uint16_t(area.height())};
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                             id, 0, 0, 1, &rect);
    }
    xcb_flush(c);
}

// KWin's hint; an empty list of rectangles means the whole window.
void X11WindowSystem::setBlurBehind(QWindow *window, const QRect &area)
{
    xcb_connection_t *c = X11Connection::get();
    if (!c) return;
    const uint32_t rect[] = {uint32_t(area.x()), uint32_t(area.y()), uint32_t(area.width()),
                             uint32_t(area.height())};
    // Set again whenever the card's area changes: asked of the server once.
    static const xcb_atom_t blurRegion = internAtoms<1>(c, {"_KDE_NET_WM_BLUR_BEHIND_REGION"})[0];
    // One rectangle is four values: x, y, width and height. A null area writes none of them, which
    // leaves the property present but empty.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), blurRegion,
                        XCB_ATOM_CARDINAL, 32, area.isNull() ? 0 : 4, rect);
    xcb_flush(c);
}

void X11WindowSystem::excludeFromCapture(QWindow *)
{
    // The limit applies to all windows alike, so one message per process is enough.
    static bool told = false;
    if (told) return;
    told = true;
    std::printf("[StealthWindow] X11 cannot keep a window out of screen captures; "
                "the HUD will show in screenshots and screen shares.\n");
    std::fflush(stdout);
}
