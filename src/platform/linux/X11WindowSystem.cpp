#include "X11WindowSystem.h"

#include "X11ChildRequests.h"
#include "X11Connection.h"

#include <QGuiApplication>
#include <QWindow>
#include <cstdio>
#include <xcb/shape.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

} // namespace

WindowSystem &WindowSystem::platform()
{
    static X11WindowSystem system;
    return system;
}

void X11WindowSystem::prepareFloatingPanel(QWindow *window)
{
    window->create();
    xcb_connection_t *c = X11Connection::get();
    if (!c || window->isVisible()) return;
    // Set on the unmapped window; Qt merges its own states into this list when it maps.
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t states[] = {
        internAtom(c, "_NET_WM_STATE_ABOVE"), internAtom(c, "_NET_WM_STATE_STICKY"),
        internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"), internAtom(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, internAtom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                        32, std::size(states), states);
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, internAtom(c, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(c);
}

void X11WindowSystem::setInputTransparent(QWindow *window, bool transparent)
{
    window->setFlag(Qt::WindowTransparentForInput, transparent);
    window->setFlag(Qt::WindowDoesNotAcceptFocus, transparent);
    if (transparent && X11Connection::get()) X11ChildRequests::install();
}

void X11WindowSystem::setInputArea(QWindow *window, const QRect &area)
{
    xcb_connection_t *c = X11Connection::get();
    if (!c) return;
    const xcb_window_t id = xcb_window_t(window->winId());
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
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()),
                        internAtom(c, "_KDE_NET_WM_BLUR_BEHIND_REGION"), XCB_ATOM_CARDINAL, 32,
                        area.isNull() ? 0 : 4, rect);
    xcb_flush(c);
}

void X11WindowSystem::excludeFromCapture(QWindow *)
{
    static bool told = false;
    if (told) return;
    told = true;
    std::printf("[StealthWindow] X11 cannot keep a window out of screen captures; "
                "the HUD will show in screenshots and screen shares.\n");
    std::fflush(stdout);
}
