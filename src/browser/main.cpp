// merrow-browser [--into WINDOW-ID]
// The HUD's browser tab runs its web view here, so the HUD process never loads the web
// engine and gets all of its memory back when the tab hides. Commands arrive on standard
// input (BrowserProtocol); closing it ends the program.
#include "BrowserChannel.h"
#include "BrowserPage.h"
#include "platform/BrowserSandbox.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

// Exported by QtGui for its own modules; WebEngine reads the context it sets.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

// The software scene graph: Chromium then composites in software, and WebEngine needs
// only a global share context to exist to read its format. One that is never created
// loads no OpenGL driver (QtWebEngineQuick::initialize() would make a real one).
void provideShareContext()
{
    static QOpenGLContext *const unused = new QOpenGLContext;
    qt_gl_set_global_share_context(unused);
}

WId hostWindow(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(u"--into"_s);
    return at >= 0 ? arguments.value(at + 1).toULongLong() : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const int reportFd = BrowserChannel::claimStandardOutput();
    BrowserSandbox::switchOffWhenRoot();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Its settings dump would reach the HUD's log with every showing of the tab.
    QLoggingCategory::setFilterRules(u"qt.webenginecontext.info=false"_s);
    QGuiApplication app(argc, argv);
    // The profile's folder is the app's: $XDG_DATA_HOME/MerrowAI/QtWebEngine/StealthWeb.
    QGuiApplication::setApplicationName(u"MerrowAI"_s);
    provideShareContext();

    BrowserChannel channel(reportFd);
    BrowserPage page(channel, hostWindow(app.arguments()));
    QObject::connect(&channel, &BrowserChannel::closed, &app, &QCoreApplication::quit);
    return app.exec();
}
