/*
 * Draws four colour bars in a floating panel and judges whether an image shows those same bars.
 * Painting and checking both go through pattern(), so the two cannot drift apart. The capture
 * exclusion is applied on construction, before orderFront() first shows the panel.
 */
#include "CaptureMarkerPanel.h"

#include "platform/WindowSystem.h"

#include <QPainter>
#include <QVariant>
#include <array>
#include <cstdlib>

namespace {

// Saturated colours that no dimming, blending or JPEG round trip turns into each other.
constexpr std::array<QRgb, 4> kBars{0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff00};
constexpr int kTolerance = 48;
constexpr double kMatchingShare = 0.9;

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= kTolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

} // namespace

CaptureMarkerPanel::CaptureMarkerPanel(const QRect &geometry, WindowSystem &windowSystem)
    : m_windowSystem(windowSystem)
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setGeometry(geometry);
    // Qt reads this dynamic property when showing the window, which then does not take the focus.
    setProperty("_q_showWithoutActivating", true);
    m_windowSystem.excludeFromCapture(this);
}

void CaptureMarkerPanel::orderFront()
{
    m_windowSystem.prepareFloatingPanel(this);
    show();
    raise();
}

QImage CaptureMarkerPanel::pattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // Rounds up so the bars reach the right edge: 240 wide gives 60 each, 241 gives 61.
    const int bar = (size.width() + int(kBars.size()) - 1) / int(kBars.size());
    for (std::size_t i = 0; i < kBars.size(); ++i)
        painter.fillRect(QRect(int(i) * bar, 0, bar, size.height()), QColor::fromRgb(kBars.at(i)));
    return image;
}

bool CaptureMarkerPanel::showsPattern(const QImage &grabbed)
{
    if (grabbed.isNull()) return false;
    // Built at the grab's own size, so a grab at double scale is still compared bar for bar.
    const QImage expected = pattern(grabbed.size());
    // A grid of samples away from the bars' edges.
    int samples = 0, matching = 0;
    // A 240 x 120 grab yields 8 x 4 = 32 samples; 0.9 of that is 28.8, so 29 must match.
    for (int y = grabbed.height() / 8; y < grabbed.height(); y += grabbed.height() / 4) {
        for (int x = grabbed.width() / 16; x < grabbed.width(); x += grabbed.width() / 8) {
            ++samples;
            if (near(grabbed.pixel(x, y), expected.pixel(x, y))) ++matching;
        }
    }
    return samples > 0 && matching >= kMatchingShare * samples;
}

void CaptureMarkerPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, pattern(size()));
}
