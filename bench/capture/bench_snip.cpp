// Snip and solve's own cost: from the mouse release (finishSnipping) to the question with
// the image arriving at a loopback backend, for a full 1920 x 1080 selection; and the JPEG
// encoding alone. Run under an X server: xvfb-run -s '-screen 0 1920x1080x24' bench_snip
#include "DesktopUnderTest.h"
#include "FakeUpstream.h"
#include "capture/JpegEncoding.h"
#include "capture/ScreenCaptureService.h"
#include "capture/SnippingOverlayController.h"
#include "core/AppWindows.h"
#include "platform/Permissions.h"
#include "platform/ScreenGrabber.h"
#include "services/GroqVisionService.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <benchmark/benchmark.h>
#include <chrono>

using Clock = std::chrono::steady_clock;

namespace {

class NoWindows final : public AppWindows {
public:
    void orderHudFront() override {}
    void orderHudOut() override {}
    void showOnboarding() override {}
};

void snipToRequest(benchmark::State &state)
{
    FakeUpstream upstream;
    upstream.setAnswer(FakeAnswer::streamOf({"ok"}));
    DesktopUnderTest desktop(upstream.origin());
    NoWindows windows;
    ScreenCaptureService capture(desktop.state, Permissions::platform(),
                                 ScreenGrabber::platformStrategies(), OwnWindows::platform(),
                                 &JpegEncoding::encode);
    GroqVisionService vision(desktop.state, desktop.chat);
    SnippingOverlayController snipping(desktop.state, capture, vision, windows);
    const QRectF screen(QPointF(), QGuiApplication::primaryScreen()->geometry().size());
    for (auto _ : state) {
        const std::size_t before = upstream.received().size();
        const Clock::time_point released = Clock::now();
        snipping.finishSnipping(screen);
        while (upstream.received().size() == before) QCoreApplication::processEvents();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - released).count());
        desktop.chat.cancel();
    }
}
BENCHMARK(snipToRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void jpegOfAFullScreen(benchmark::State &state)
{
    // Text-like content: the encoder's cost depends on the detail in the picture.
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(QColor(30, 30, 36));
    QPainter painter(&screen);
    painter.setPen(QColor(220, 220, 220));
    for (int line = 0; line < 60; ++line)
        painter.drawText(20, 18 * (line + 1), QStringLiteral("for (int i = 0; i < count; ++i) total += values[i] * weights[i]; // %1").arg(line));
    painter.end();
    for (auto _ : state) benchmark::DoNotOptimize(JpegEncoding::encode(screen));
}
BENCHMARK(jpegOfAFullScreen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
