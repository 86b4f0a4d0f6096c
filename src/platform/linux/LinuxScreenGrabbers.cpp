/*
 * Hands out the shared screen grabbers and window hider, each built on first use. Captures try the
 * portal before the X11 root window; the recorder's view takes the root window whenever an X11
 * connection exists.
 */
#include "PortalScreenGrabber.h"
#include "X11Connection.h"
#include "X11OwnWindows.h"
#include "X11ScreenGrabber.h"
#include "platform/WindowSystem.h"

namespace {
PortalScreenGrabber &portal()
{
    static PortalScreenGrabber grabber;
    return grabber;
}
X11ScreenGrabber &rootWindow()
{
    static X11ScreenGrabber grabber;
    return grabber;
}
} // namespace

std::vector<ScreenGrabber *> ScreenGrabber::platformStrategies()
{
    return {&portal(), &rootWindow()};
}

ScreenGrabber &ScreenGrabber::recorderView()
{
    if (X11Connection::get()) return rootWindow();
    return portal();
}

OwnWindows &OwnWindows::platform()
{
    static X11OwnWindows windows(WindowSystem::platform());
    return windows;
}
