#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QObject;

// One way of reading screen pixels; the capture service tries them in order.
class ScreenGrabber {
public:
    // How a grabber wants its area: cut from one display's picture (display-local points
    // moved onto the desktop) or read from the whole desktop at once.
    enum class Addressing { Display, Desktop };

    struct Request {
        QRect area;      // logical points on Qt's virtual desktop (top-left origin)
        QSize pixelSize; // size of the image to hand back
    };

    struct Result {
        enum class Outcome { Grabbed, Failed, Unavailable };
        Outcome outcome = Outcome::Failed;
        QImage image;
        QString error; // readable reason when not grabbed

        static Result grabbed(QImage image) { return {Outcome::Grabbed, std::move(image), {}}; }
        static Result failed(QString error) { return {Outcome::Failed, {}, std::move(error)}; }
        static Result unavailable(QString why) { return {Outcome::Unavailable, {}, std::move(why)}; }
    };
    using Done = std::function<void(Result)>;

    virtual ~ScreenGrabber() = default;

    // For log lines: "XDG desktop portal", "X11".
    virtual QString name() const = 0;
    virtual Addressing addressing() const = 0;
    // Reads the pixels of `request.area`; `done` runs later on the main thread, never after
    // `context` is gone.
    virtual void grab(const Request &request, QObject *context, Done done) = 0;

    // The platform's grabbers, most capable first.
    static std::vector<ScreenGrabber *> platformStrategies();
    // The grabber that reads the screen as a recorder or screen share on this session does
    // (X11: the root window; Wayland: the portal).
    static ScreenGrabber &recorderView();
};

// The application's own windows, hidden for the instant of a grab so they never show in it.
class OwnWindows {
public:
    virtual ~OwnWindows() = default;
    // Hides every visible window of the application; `hidden` runs once the window system
    // no longer shows them.
    virtual void hideForGrab(QObject *context, std::function<void()> hidden) = 0;
    // Shows again what hideForGrab hid, without taking focus.
    virtual void showAgain() = 0;

    static OwnWindows &platform();
};
