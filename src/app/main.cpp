#include "capture/HotkeyManager.h"
#include "capture/ScreenCaptureService.h"
#include "capture/SnippingOverlayController.h"
#include "capture/VoiceListeningService.h"
#include "core/AppDelegate.h"
#include "core/AppState.h"
#include "core/SingleInstance.h"
#include "platform/FontSetup.h"
#include "platform/Permissions.h"
#include "platform/TerminationSignals.h"
#include "platform/WindowSystem.h"
#include "services/BackendFollowsConfig.h"
#include "services/BackendStatus.h"
#include "services/EmbeddedBackend.h"
#include "services/GlobalRelaySyncService.h"
#include "services/GroqService.h"
#include "services/GroqVisionService.h"
#include "services/SharedNetwork.h"
#include "services/UpdateService.h"
#include "windows/DesktopWindows.h"

#include <QDateTime>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <chrono>
#include <cstdio>
#include <future>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

namespace {

// The software scene graph starts faster and stays far smaller than llvmpipe's OpenGL;
// MERROW_OPENGL=1 asks for OpenGL.
void chooseSceneGraph()
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qgetenv("MERROW_OPENGL") != "1")
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

// Reading fontconfig's configuration and caches takes about 10 ms: done on a thread of its
// own while the backend and the services start; the first text waits for it.
std::future<void> prepareFonts()
{
    // Every text item measures the application font once before its own. The interface's
    // face (as Theme's) makes that one the panel draws with anyway, so no other face is
    // matched and opened at start; every view names the fonts it draws with.
    QFont interfaceFont = QGuiApplication::font();
    interfaceFont.setFamily(u"Inter"_s);
    QGuiApplication::setFont(interfaceFont);
    return std::async(std::launch::async, [] {
        FontSetup::prepareFontConfiguration();
        QFontDatabase::families();
    });
}

// For bench/startup: one line with the wall-clock time of the HUD's first frame.
void reportFirstFrame(QQuickWindow *window)
{
    if (!window || qgetenv("MERROW_REPORT_FIRST_FRAME") != "1") return;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            std::printf("[Startup] first frame at %lld\n", QDateTime::currentMSecsSinceEpoch());
            std::fflush(stdout);
        },
        Qt::SingleShotConnection);
}

// merrow-server's own start (two executions, each linking its libraries) would share the
// processor with the HUD's first frame; it starts once that frame is drawn, or at once
// when no HUD shows (the setup guide).
void launchBackendAfterFirstFrame(EmbeddedBackend &backend, QQuickWindow *window)
{
    if (!window) {
        backend.releaseLaunch();
        return;
    }
    QObject::connect(window, &QQuickWindow::frameSwapped, &backend,
                     &EmbeddedBackend::releaseLaunch, Qt::SingleShotConnection);
}

// A HUD that is never drawn (no window manager maps it) does not keep the backend away.
constexpr std::chrono::milliseconds kBackendHoldLimit{2000};

} // namespace

int main(int argc, char *argv[])
{
    chooseSceneGraph();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"MerrowAI"_s);
    QGuiApplication::setApplicationVersion(QStringLiteral(MERROW_VERSION));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(SingleInstance::defaultName());
    if (!instance.becomePrimary()) return 0;
    TerminationSignals::install();
    std::future<void> fonts = prepareFonts();

    AppState *state = AppState::shared();
    // First, so the HUD's QML types load on the engine's thread while the rest starts.
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/"_s);
    DesktopWindows windows(*state, &engine, WindowSystem::platform(), Permissions::platform(),
                           app.primaryScreen());
    EmbeddedBackend backend(state->config(), EmbeddedBackend::bundledServerProgram(),
                            sharedNetworkAccess(), state->settings());
    backend.holdLaunch(kBackendHoldLimit);
    backend.start();
    backend.waitForAddress();
    state->useBackend(backend.baseURL(), backend.token());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &backend, &EmbeddedBackend::stop);
    makeBackendFollowConfig(*state, backend, *GroqService::shared());
    BackendStatus backendStatus(state->config(), &backend);
    GlobalRelaySyncService &relay = *GlobalRelaySyncService::shared();
    // A phone's question takes the same road as a typed one; its answer streams back.
    QObject::connect(&relay, &GlobalRelaySyncService::aiQueryRequested, GroqService::shared(),
                     [](const QString &prompt) { GroqService::shared()->ask(prompt); });
    VoiceListeningService::shared(); // follows the store's voice requests
    HotkeyManager &hotkeys = *HotkeyManager::shared();
    SnippingOverlayController snipping(*state, *ScreenCaptureService::shared(),
                                       *GroqVisionService::shared(), windows);
    QObject::connect(state, &AppState::snippingRequested, &snipping,
                     &SnippingOverlayController::startSnipping);
    AppDelegate delegate(*state, windows, {*UpdateService::shared(), relay, hotkeys});

    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                     &AppDelegate::applicationShouldHandleReopen);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, [&] {
        fonts.wait();
        delegate.applicationDidFinishLaunching();
        QQuickWindow *hud = windows.hud() ? windows.hud()->window() : nullptr;
        reportFirstFrame(hud);
        launchBackendAfterFirstFrame(backend, hud);
    });
    return app.exec();
}
