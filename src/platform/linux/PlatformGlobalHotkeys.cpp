#include "PortalGlobalHotkeys.h"
#include "UnavailableGlobalHotkeys.h"
#include "X11Connection.h"
#include "X11GlobalHotkeys.h"

#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {

bool isWaylandSession()
{
    return QGuiApplication::platformName().startsWith(u"wayland"_s) ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland"_s;
}

// On Wayland, X11 grabs would only see keys typed into other X11 windows, so the
// portal goes first there.
GlobalHotkeys *choose()
{
    if (isWaylandSession() && PortalGlobalHotkeys::isOffered(QDBusConnection::sessionBus()))
        return new PortalGlobalHotkeys(QDBusConnection::sessionBus());
    if (X11Connection::get()) return new X11GlobalHotkeys;
    return new UnavailableGlobalHotkeys(
        u"No X11 display and no desktop portal with global shortcuts"_s);
}

} // namespace

GlobalHotkeys &GlobalHotkeys::platform()
{
    // Made once and kept to the end of the process: the hotkeys are released at
    // termination, before the application object goes.
    static GlobalHotkeys *hotkeys = choose();
    return *hotkeys;
}
