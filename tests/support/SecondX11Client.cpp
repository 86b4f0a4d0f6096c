/*
 * Plays a rival application over a separate X connection. Later calls need the connection the
 * constructor opened, so isConnected() comes first; granted grabs are remembered so that
 * ungrabAll() can release exactly those.
 */
#include "SecondX11Client.h"

#include <QTest>
#include <cstdlib>
#include <xcb/xcb.h>

SecondX11Client::SecondX11Client() : m_connection(xcb_connect(nullptr, nullptr))
{
    // xcb_connect returns an object even on failure, and that one too must be disconnected.
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

SecondX11Client::~SecondX11Client()
{
    if (m_connection) xcb_disconnect(m_connection);
}

bool SecondX11Client::takeFocus()
{
    // The window is made once and reused by later calls.
    if (!m_window) {
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    // Mapping takes effect asynchronously, and focusing a window that is not yet viewable is an X
    // error, so each round checks the map state, asks for the focus and reads back who has it.
    return QTest::qWaitFor([this] {
        auto *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (!viewable) return false;
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        auto *focus =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const bool focused = focus && focus->focus == m_window;
        free(focus);
        return focused;
    });
}

bool SecondX11Client::grab(uint8_t keycode, uint16_t modifiers)
{
    // The checked request waits for the server's verdict; no error means the grab was granted.
    xcb_generic_error_t *error = xcb_request_check(
        m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool granted = !error;
    free(error);
    if (granted) m_held.push_back({keycode, modifiers});
    return granted;
}

void SecondX11Client::ungrabAll()
{
    for (const Held &held : m_held)
        xcb_ungrab_key(m_connection, held.keycode, m_root, held.modifiers);
    m_held.clear();
    // No reply is awaited here, so the queued requests must be pushed out.
    xcb_flush(m_connection);
}
