/*
 * Takes the application through its life in the order of the slots: first launch, onboarding
 * closed, reopened and finished, settings, shutdown and a later launch. Up to shutdown the tests
 * share one AppDelegate and one DesktopWindows, and later ones rely on the AppState that earlier
 * ones left, so their order matters. Services that only write to a shared log show what is started
 * and stopped, and when. The last test runs the real program as separate processes instead.
 */
#include "core/AppDelegate.h"
#include "core/AppState.h"
#include "platform/Permissions.h"
#include "platform/WindowSystem.h"
#include "windows/DesktopWindows.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <csignal>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

namespace {

// Writes what start-up and termination did to the shared log, in order.
class LoggingService final : public BackgroundService {
public:
    LoggingService(QString name, QStringList &log) : m_name(std::move(name)), m_log(log) {}
    void start() override { m_log.append(m_name + u".start"_s); }
    void stop() override { m_log.append(m_name + u".stop"_s); }

private:
    QString m_name;
    // A reference, so that all the services write to one list and their order among each other can
    // be checked.
    QStringList &m_log;
};

} // namespace

class TestAppLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firstLaunchShowsOnboarding();
    void reopenBeforeFinishingShowsSameWindow();
    void finishingShowsHud();
    void settingsActionToggles();
    void terminationStopsRelayThenHotkeys();
    void laterLaunchShowsHud();
    void realProcessHandsOverAndQuitsOnSigterm();

private:
    QTemporaryDir m_config;
    QQmlEngine *m_engine = nullptr;
    QStringList m_log;
    LoggingService *m_updates = nullptr, *m_relay = nullptr, *m_hotkeys = nullptr;
    DesktopWindows *m_windows = nullptr;
    AppDelegate *m_delegate = nullptr;
};

void TestAppLifecycle::initTestCase()
{
    // Set before AppState is first used here, so that settings go to an empty temporary folder and
    // this counts as a first launch.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    m_engine = new QQmlEngine(this);
    m_engine->addImportPath(u"qrc:/"_s);
    m_updates = new LoggingService(u"updates"_s, m_log);
    m_relay = new LoggingService(u"relay"_s, m_log);
    m_hotkeys = new LoggingService(u"hotkeys"_s, m_log);
    m_windows = new DesktopWindows(*AppState::shared(), m_engine, WindowSystem::platform(),
                                   Permissions::platform(), QGuiApplication::primaryScreen());
    // The delegate tells the services apart by their place in the braces: updates, relay, hotkeys.
    m_delegate =
        new AppDelegate(*AppState::shared(), *m_windows, {*m_updates, *m_relay, *m_hotkeys}, this);
}

void TestAppLifecycle::firstLaunchShowsOnboarding()
{
    m_delegate->applicationDidFinishLaunching();
    // The update check starts only once the launch callback has returned.
    QCOMPARE(m_log, (QStringList{u"relay.start"_s, u"hotkeys.start"_s}));
    // The third entry needs the event loop to run, which this wait does.
    QTRY_COMPARE(m_log.size(), 3);
    QCOMPARE(m_log.last(), u"updates.start"_s);

    QVERIFY(!AppState::shared()->isOverlayVisible());
    QVERIFY(!m_windows->hud()); // never created, so never on screen
    QQuickView *onboarding = m_windows->onboarding()->window();
    QTRY_VERIFY(onboarding->isExposed());
    QCOMPARE(onboarding->title(), u"Merrow AI \u2014 Setup & Verification"_s);
    QCOMPARE(onboarding->size(), QSize(540, 470));
    // The available area leaves out panels and docks, so the window is centred in what remains of
    // the screen.
    QCOMPARE(onboarding->geometry().center(),
             QGuiApplication::primaryScreen()->availableGeometry().center());
    QVERIFY(onboarding->flags().testFlag(Qt::WindowStaysOnTopHint));
}

void TestAppLifecycle::reopenBeforeFinishingShowsSameWindow()
{
    QQuickView *onboarding = m_windows->onboarding()->window();
    QQuickItem *view = onboarding->rootObject();
    onboarding->close(); // the close button
    QTRY_VERIFY(!onboarding->isVisible());
    // Closing the window early doesn't count as finishing, so the HUD must not appear.
    QVERIFY(!m_windows->hud());

    QVERIFY(m_delegate->applicationShouldHandleReopen());
    QCOMPARE(m_windows->onboarding()->window(), onboarding);
    // The same root item means that onboarding goes on with the QML state it had, instead of being
    // built anew.
    QCOMPARE(onboarding->rootObject(), view);
    QTRY_VERIFY(onboarding->isExposed());
    // The window is already open at this point; asking again must not create another.
    m_delegate->showOnboarding();
    QCOMPARE(m_windows->onboarding()->window(), onboarding);
}

void TestAppLifecycle::finishingShowsHud()
{
    QQuickView *onboarding = m_windows->onboarding()->window();
    // Set by hand, as the test skips the onboarding steps. laterLaunchShowsHud() relies on it too.
    AppState::shared()->setHasCompletedOnboarding(true);
    // Emits the QML signal by name; the call gives false if the root item has no such signal.
    QVERIFY(QMetaObject::invokeMethod(onboarding->rootObject(), "finished"));
    QTRY_VERIFY(!onboarding->isVisible());
    QVERIFY(AppState::shared()->isOverlayVisible());
    QVERIFY(m_windows->hud());
    QTRY_VERIFY(m_windows->hud()->window()->isExposed());
}

void TestAppLifecycle::settingsActionToggles()
{
    AppState &state = *AppState::shared();
    // Hidden first, so that the visibility check below proves that showSettings() brings the HUD
    // back.
    state.setIsOverlayVisible(false);
    QTRY_VERIFY(!m_windows->hud()->window()->isVisible());
    const bool before = state.isShowingSettings();
    m_delegate->showSettings();
    QCOMPARE(state.isShowingSettings(), !before);
    QVERIFY(state.isOverlayVisible());
    // The second call closes the settings page but leaves the HUD on screen.
    m_delegate->showSettings();
    QCOMPARE(state.isShowingSettings(), before);
    QTRY_VERIFY(m_windows->hud()->window()->isExposed());
}

void TestAppLifecycle::terminationStopsRelayThenHotkeys()
{
    // Drops the start entries from the first launch.
    m_log.clear();
    m_delegate->applicationWillTerminate();
    // Compared without waiting, so both services must have stopped by the time the call returns.
    // The update service gets no stop.
    QCOMPARE(m_log, (QStringList{u"relay.stop"_s, u"hotkeys.stop"_s}));
}

void TestAppLifecycle::laterLaunchShowsHud()
{
    QVERIFY(AppState::shared()->hasCompletedOnboarding());
    // A new set of windows stands for a new launch, while the AppState singleton still knows that
    // onboarding is done.
    DesktopWindows windows(*AppState::shared(), m_engine, WindowSystem::platform(),
                           Permissions::platform(), QGuiApplication::primaryScreen());
    // Declared after the windows it was given, so it is destroyed before them.
    AppDelegate delegate(*AppState::shared(), windows, {*m_updates, *m_relay, *m_hotkeys});
    delegate.applicationDidFinishLaunching();
    QVERIFY(!windows.onboarding());
    QVERIFY(windows.hud());
    QTRY_VERIFY(windows.hud()->window()->isExposed());
}

void TestAppLifecycle::realProcessHandsOverAndQuitsOnSigterm()
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Folders of its own: its instance socket, and a backend token and relay file that
    // are neither the user's nor another test's.
    for (const auto &name : {u"XDG_CONFIG_HOME"_s, u"XDG_DATA_HOME"_s, u"XDG_CACHE_HOME"_s,
                             u"XDG_RUNTIME_DIR"_s, u"TMPDIR"_s})
        env.insert(name, home.path());
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(MERROW_BINARY), {});
    QVERIFY(first.waitForStarted());
    // The settings file is the sign from outside that start-up is under way. The short pause after
    // it gives the rest of start-up time before the second process arrives.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.filePath(u"MerrowAI/MerrowAI.ini"_s)), 10000);
    QTest::qWait(300);

    QProcess second;
    // The same folders as the first process, so that the second can find its instance socket.
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(MERROW_BINARY), {});
    QVERIFY(second.waitForFinished(5000));
    // Handing over to the running instance counts as success, and the first process must carry on.
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    ::kill(pid_t(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(5000));
    // A process killed by SIGTERM's default action would be reported as CrashExit, so this shows
    // that the program handled the signal and quit by itself.
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
}

QTEST_MAIN(TestAppLifecycle)
#include "test_app_lifecycle.moc"
