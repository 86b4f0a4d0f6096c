#pragma once

#include <QImage>
#include <QRasterWindow>

class WindowSystem;

// A small panel made exactly as the HUD panel is (same window kind, same capture
// exclusion), showing a pattern that a grab of the screen can be checked against.
class CaptureMarkerPanel : public QRasterWindow {
    Q_OBJECT
public:
    static constexpr QSize kSize{240, 120};

    CaptureMarkerPanel(const QRect &geometry, WindowSystem &windowSystem);

    void orderFront();
    // The pattern as the panel draws it, `size` large.
    static QImage pattern(QSize size);
    // Whether `grabbed` (the screen under the panel) shows the pattern.
    static bool showsPattern(const QImage &grabbed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WindowSystem &m_windowSystem;
};
