/*
 * Hides the application's visible windows, calls back once the X server has processed the unmaps,
 * and later shows the same windows again. hideForGrab() records what it hid in m_hidden and
 * showAgain() consumes that list, so the two calls belong in pairs. The waiting runs on timers
 * bound to the caller's context, so destroying the context cancels the callback.
 */
#include "X11OwnWindows.h"

#include "X11Connection.h"
#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {

// After the unmap, the clients below (or the compositor) draw what the windows covered.
constexpr std::chrono::milliseconds kRepaintSettle{50};
constexpr std::chrono::milliseconds kPollInterval{1};
constexpr int kMaximumPolls = 500;

bool isFloatingPanel(const QWindow *window)
{
    // Qt::Tool is made of several bits and testFlags needs them all, so a plain window that stays
    // on top does not count.
    return window->flags().testFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
}

void pollForReply(xcb_connection_t *c, unsigned sequence, QObject *context,
                  std::function<void()> hidden, int pollsLeft)
{
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    // A reply and an error both prove the request was processed. When the polls run out, after
    // half a second or more, the callback is scheduled all the same.
    if (xcb_poll_for_reply(c, sequence, &reply, &error) || pollsLeft <= 0) {
        std::free(reply);
        std::free(error);
        QTimer::singleShot(kRepaintSettle, context, std::move(hidden));
        return;
    }
    QTimer::singleShot(kPollInterval, context, [=] {
        pollForReply(c, sequence, context, hidden, pollsLeft - 1);
    });
}

} // namespace

X11OwnWindows::X11OwnWindows(WindowSystem &windowSystem) : m_windowSystem(windowSystem) {}

void X11OwnWindows::hideForGrab(QObject *context, std::function<void()> hidden)
{
    m_hidden.clear();
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (!window->isVisible()) continue;
        m_hidden.emplace_back(window);
        window->hide();
    }
    awaitUnmapped(context, std::move(hidden));
}

// A reply to a request sent after the unmaps proves the server has carried them out; the
// request goes on Qt's own connection, behind the unmaps Qt sent.
void X11OwnWindows::awaitUnmapped(QObject *context, std::function<void()> hidden)
{
    xcb_connection_t *c = X11Connection::get();
    if (!c) {
        QTimer::singleShot(kRepaintSettle, context, std::move(hidden));
        return;
    }
    const unsigned sequence = xcb_get_input_focus(c).sequence;
    xcb_flush(c);
    pollForReply(c, sequence, context, std::move(hidden), kMaximumPolls);
}

void X11OwnWindows::showAgain()
{
    for (const QPointer<QWindow> &window : m_hidden) {
        if (!window) continue;
        // This has to come before show(), because the X11 prepareFloatingPanel() leaves a visible
        // window alone.
        if (isFloatingPanel(window)) m_windowSystem.prepareFloatingPanel(window);
        // Qt reads this property while showing the window, which then comes back without taking
        // the focus.
        const QVariant before = window->property("_q_showWithoutActivating");
        window->setProperty("_q_showWithoutActivating", true);
        window->show();
        window->raise();
        window->setProperty("_q_showWithoutActivating", before);
    }
    m_hidden.clear();
}
