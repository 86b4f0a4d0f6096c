#pragma once

struct xcb_connection_t;

namespace X11Connection {
// The application's X11 connection; null on other platforms (offscreen, Wayland).
xcb_connection_t *get();
} // namespace X11Connection
