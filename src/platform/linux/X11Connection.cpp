/*
 * Asks Qt for its xcb connection, giving null when no QGuiApplication exists.
 */
#include "X11Connection.h"

#include <QGuiApplication>

namespace X11Connection {

xcb_connection_t *get()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace X11Connection
