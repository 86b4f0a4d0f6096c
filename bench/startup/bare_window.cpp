// The reference for bench/startup: the least a translucent HUD-like window costs on this
// machine. One rounded translucent rectangle and a text on the same software scene graph
// and window flags as the HUD, reporting its first frame as the app does.
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>

int main(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);

    QQuickWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setColor(Qt::transparent);
    window.resize(480, 620);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Rectangle {
            width: 480
            height: 620
            radius: 16
            color: Qt.rgba(0.16, 0.16, 0.17, 0.85)
            Text { x: 18; y: 14; text: "Merrow AI"; color: "white"; font.pixelSize: 12; font.bold: true }
        }
    )",
                      QUrl());
    auto *content = qobject_cast<QQuickItem *>(component.create());
    if (!content) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    content->setParentItem(window.contentItem());

    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [] {
            std::printf("[Startup] first frame at %lld\n", QDateTime::currentMSecsSinceEpoch());
            std::fflush(stdout);
        },
        Qt::SingleShotConnection);
    window.show();
    return app.exec();
}
