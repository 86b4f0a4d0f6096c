/*
 * Puts a marker panel in the middle of the primary screen and reads that area back until the
 * pattern turns up, the grab fails or the looks run out. run() creates the marker, look()
 * reschedules itself by timer, and conclude() ends the run on each path. The marker's existence is
 * the running state: look() relies on it, and conclude() removes it.
 */
#include "CaptureSelfTest.h"

#include "CaptureMarkerPanel.h"
#include "platform/ScreenGrabber.h"
#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {
// The marker needs a moment to reach the screen (and the compositor); a few looks, apart.
constexpr int kLooks = 6;
// The first look waits this long too, so a hidden verdict takes at least 6 x 150 = 900 ms.
constexpr std::chrono::milliseconds kBetweenLooks{150};
} // namespace

CaptureSelfTest::CaptureSelfTest(QObject *parent)
    : CaptureSelfTest(ScreenGrabber::recorderView(), WindowSystem::platform(), parent)
{
}

CaptureSelfTest::CaptureSelfTest(ScreenGrabber &recorderView, WindowSystem &windowSystem,
                                 QObject *parent)
    : QObject(parent), m_recorderView(recorderView), m_windowSystem(windowSystem)
{
}

// Defined here because the header only forward-declares the marker class, and unique_ptr needs the
// complete type to delete it.
CaptureSelfTest::~CaptureSelfTest() = default;

QString CaptureSelfTest::verdictText() const
{
    switch (m_verdict) {
    case Verdict::Visible: return u"visible"_s;
    case Verdict::Hidden: return u"hidden"_s;
    case Verdict::Failed: return u"failed"_s;
    case Verdict::NotRun: break;
    }
    return {};
}

void CaptureSelfTest::run()
{
    if (m_marker) return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return conclude(Verdict::Failed, u"The test could not read the screen: no display."_s);
    QRect place(QPoint(), CaptureMarkerPanel::kSize);
    place.moveCenter(screen->geometry().center());
    m_marker = std::make_unique<CaptureMarkerPanel>(place, m_windowSystem);
    m_marker->orderFront();
    Q_EMIT runningChanged();
    QTimer::singleShot(kBetweenLooks, this, [this] { look(kLooks); });
}

void CaptureSelfTest::look(int attemptsLeft)
{
    const QRect place = m_marker->geometry();
    // The area is in points and the size in pixels: 240 x 120 at ratio 2 asks for 480 x 240.
    m_recorderView.grab({place, place.size() * m_marker->devicePixelRatio()}, this,
                        [this, attemptsLeft](ScreenGrabber::Result result) {
        // A grab that fails ends the run at once; only a readable image without the pattern leads
        // to another look.
        if (result.outcome != ScreenGrabber::Result::Outcome::Grabbed)
            return conclude(Verdict::Failed,
                            u"The test could not read the screen: %1."_s.arg(result.error));
        m_grab = result.image;
        if (CaptureMarkerPanel::showsPattern(m_grab))
            return conclude(Verdict::Visible,
                            u"Visible: screen recordings, screenshots and screen shares of this "
                            "desktop show the HUD. Others can see it."_s);
        if (attemptsLeft <= 1)
            return conclude(Verdict::Hidden,
                            u"Hidden: screen recordings, screenshots and screen shares of this "
                            "desktop do not show the HUD."_s);
        QTimer::singleShot(kBetweenLooks, this, [this, attemptsLeft] { look(attemptsLeft - 1); });
    });
}

void CaptureSelfTest::conclude(Verdict verdict, const QString &explanation)
{
    // isRunning() reads m_marker, so it must be cleared before runningChanged, and the results
    // stored before either signal.
    m_marker.reset();
    m_verdict = verdict;
    m_explanation = explanation;
    Q_EMIT runningChanged();
    Q_EMIT finished();
}
