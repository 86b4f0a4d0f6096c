#include "capture/HotkeyManager.h"
#include "capture/ScreenCaptureService.h"
#include "capture/SnippingOverlayController.h"
#include "capture/VoiceListeningService.h"
#include "core/AppDelegate.h"
#include "core/AppState.h"
#include "core/HeldBackgroundService.h"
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
#include <functional>
#include <future>
#include <memory>
#include <utility>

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

constexpr std::chrono::milliseconds kHoldLimit{2000};

// For bench/startup and the tests: one line with the wall-clock time of the HUD's first
// frame, printed once the services started after it (the hotkeys answer by then).
void reportFirstFrame(qint64 frameTime)
{
    if (qgetenv("MERROW_REPORT_FIRST_FRAME") != "1") return;
    std::printf("[Startup] first frame at %lld\n", frameTime);
    std::fflush(stdout);
}

// merrow-server's own start (two executions, each linking its libraries) and the services'
// (X11 grabs, network requests) would share the processor with the HUD's first frame: they
// run once that frame is drawn, at once when no HUD shows (the setup guide), or after
// kHoldLimit when the HUD is never drawn (no window manager maps it).
void afterFirstFrame(QQuickWindow *window, QObject *context, std::function<void(bool drawn)> run)
{
    if (!window) {
        run(false);
        return;
    }
    auto once = std::make_shared<std::function<void(bool)>>(std::move(run));
    const auto runOnce = [once](bool drawn) {
        if (auto pending = std::exchange(*once, {})) pending(drawn);
    };
    QObject::connect(
        window, &QQuickWindow::frameSwapped, context, [runOnce] { runOnce(true); },
        Qt::SingleShotConnection);
    QTimer::singleShot(kHoldLimit, context, [runOnce] { runOnce(false); });
}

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
    backend.holdLaunch(); // released by afterFirstFrame()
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
    HeldBackgroundService updatesAfterFrame(*UpdateService::shared());
    HeldBackgroundService relayAfterFrame(relay);
    HeldBackgroundService hotkeysAfterFrame(hotkeys);
    AppDelegate delegate(*state, windows, {updatesAfterFrame, relayAfterFrame, hotkeysAfterFrame});

    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                     &AppDelegate::applicationShouldHandleReopen);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, [&] {
        fonts.wait();
        delegate.applicationDidFinishLaunching();
        QQuickWindow *hud = windows.hud() ? windows.hud()->window() : nullptr;
        afterFirstFrame(hud, &delegate, [&](bool drawn) {
            const qint64 frameTime = QDateTime::currentMSecsSinceEpoch();
            hotkeysAfterFrame.release();
            relayAfterFrame.release();
            updatesAfterFrame.release();
            if (drawn) reportFirstFrame(frameTime);
            backend.releaseLaunch();
        });
    });
    return app.exec();
}
