/*
 * Picks map and configure requests out of the application's X events and reissues them on the same
 * connection, so that they take effect. Those two are consumed; other events pass on to Qt.
 */
#include "X11ChildRequests.h"

#include "X11Connection.h"

#include <QCoreApplication>
#include <xcb/xcb.h>

void X11ChildRequests::install()
{
    static X11ChildRequests *filter = nullptr;
    if (filter) return;
    filter = new X11ChildRequests;
    QCoreApplication::instance()->installNativeEventFilter(filter);
}

bool X11ChildRequests::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t") return false;
    xcb_connection_t *c = X11Connection::get();
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events that came through SendEvent; masking it off lets those match as
    // well.
    switch (event->response_type & ~0x80) {
    case XCB_MAP_REQUEST:
        xcb_map_window(c, reinterpret_cast<const xcb_map_request_event_t *>(event)->window);
        break;
    case XCB_CONFIGURE_REQUEST: {
        const auto *request = reinterpret_cast<const xcb_configure_request_event_t *>(event);
        // The values in the order of the mask's bits.
        const uint16_t mask = request->value_mask;
        // One slot for each of the seven mask bits tested below. The server reads one value per
        // set bit, lowest bit first, so a mask of X and WIDTH gives values[0] = x and values[1] =
        // width.
        uint32_t values[7];
        int count = 0;
        // Positions are signed; widening through int32_t keeps the sign, so x = -5 goes out as
        // 0xFFFFFFFB.
        if (mask & XCB_CONFIG_WINDOW_X) values[count++] = uint32_t(int32_t(request->x));
        if (mask & XCB_CONFIG_WINDOW_Y) values[count++] = uint32_t(int32_t(request->y));
        if (mask & XCB_CONFIG_WINDOW_WIDTH) values[count++] = request->width;
        if (mask & XCB_CONFIG_WINDOW_HEIGHT) values[count++] = request->height;
        if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[count++] = request->border_width;
        if (mask & XCB_CONFIG_WINDOW_SIBLING) values[count++] = request->sibling;
        if (mask & XCB_CONFIG_WINDOW_STACK_MODE) values[count++] = request->stack_mode;
        xcb_configure_window(c, request->window, mask, values);
        break;
    }
    default:
        return false;
    }
    xcb_flush(c);
    return true;
}
