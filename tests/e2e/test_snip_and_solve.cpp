// Snip and solve on a real X server: known pixels shown by another program under the HUD,
// a drag over them with real pointer events (xdotool), and the question with the image
// arriving at a fake provider behind merrow-server. Also: Escape from another program's
// focus, and selections that must end with nothing sent.
#include "../views/ItemLookup.h"
#include "FakeUpstream.h"
#include "RunningServer.h"
#include "capture/JpegEncoding.h"
#include "capture/ScreenCaptureService.h"
#include "capture/SnippingOverlayController.h"
#include "capture/SnippingPanel.h"
#include "core/AppDelegate.h"
#include "core/AppState.h"
#include "platform/Permissions.h"
#include "platform/ScreenGrabber.h"
#include "platform/WindowSystem.h"
#include "services/GroqVisionService.h"
#include "windows/DesktopWindows.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Pulls the statically linked QML module into the executable. Without it the linker may drop the
// plugin and the QML import would fail at run time.
Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace {

// Four bars, 100 points wide each, shown by another program at kPicture.
const QRect kPicture(1200, 500, 400, 300);
// The order is part of the test: bar i covers x from i * 100 to i * 100 + 99 within the picture.
const QList<QColor> kBars{Qt::red, Qt::green, Qt::blue, Qt::yellow};
const QString kAnswer = u"Four bars: red, green, blue, yellow."_s;

// True only if the program started, ended by itself within ten seconds and returned 0. The wait
// blocks this thread, so window events caused by the program are handled once a later QTRY check
// or qWait runs the event loop.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// For queries: returns the trimmed output and does not report a failure, which shows as an empty
// string when nothing was printed.
QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// JPEG shifts colours a little, so each channel may be off by up to 39. The four bar colours
// differ from one another by 255 in at least one channel, so they cannot be confused.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 &&
           qAbs(a.blue() - b.blue()) < 40;
}

// The image in the last question a provider received, decoded.
QImage sentImage(const FakeUpstream::Received &request)
{
    // The newest message is the last in the list, and its content is a list of parts in which text
    // and image are told apart by type.
    for (const json &part : request.body["messages"].back()["content"]) {
        if (part["type"] != "image_url") continue;
        const std::string url = part["image_url"]["url"];
        const std::string prefix = "data:image/jpeg;base64,";
        // rfind from position 0 can match only at the very start, so this is a test for the
        // prefix. Another format gives a null image, which fails the size check in the test.
        if (url.rfind(prefix, 0) != 0) return {};
        return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(url.substr(prefix.size()))), "JPEG");
    }
    return {};
}

} // namespace

class TestSnipAndSolve : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void dragOverPixelsAsksAboutThem();
    void escapeFromAnotherProgramCancelsEveryOverlay();
    void selectionsThatSendNothing_data();
    void selectionsThatSendNothing();

private:
    QQuickWindow *hud() const { return m_windows->hud()->window(); }
    void startOverlay();
    void drag(QPoint from, QPoint to);

    FakeUpstream m_upstream;
    std::unique_ptr<RunningServer> m_server;
    QTemporaryDir m_folder;
    QProcess m_picture;
    QProcess m_compositor;
    QQmlEngine *m_engine = nullptr;
    AbsentBackgroundService m_updates, m_relay, m_hotkeys;
    DesktopWindows *m_windows = nullptr;
    AppDelegate *m_delegate = nullptr;
    SnippingOverlayController *m_snipping = nullptr;
};

void TestSnipAndSolve::initTestCase()
{
    // xdotool talks to an X server, so its events would not reach windows of another Qt platform.
    QVERIFY2(QGuiApplication::platformName() == u"xcb"_s, "needs a real X server");
    m_upstream.setAnswer(FakeAnswer::streamOf({kAnswer.toStdString()}));
    ServerOptions options = RunningServer::loopbackOptions();
    options.upstreamUrl = m_upstream.baseUrl();
    // Started before the settings are written, because they must hold the address the server got.
    m_server = std::make_unique<RunningServer>(options);

    // A user who finished the setup guide, on this backend.
    QDir(m_folder.path()).mkpath(u"config/MerrowAI"_s);
    QFile ini(m_folder.filePath(u"config/MerrowAI/MerrowAI.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nMerrowAI_hasCompletedOnboarding=true\n[Config]\nbackendBaseURL=" +
              QByteArray::fromStdString(m_server->baseUrl()) + "\n");
    ini.close();
    // Set before AppState::shared() is first used in this test, so that settings are looked up in
    // the temporary folder and not in the user's own.
    qputenv("XDG_CONFIG_HOME", m_folder.filePath(u"config"_s).toLocal8Bit());

    // With a compositor, as on a desktop: what the HUD covered is drawn again by it.
    m_compositor.start(u"xcompmgr"_s, {});
    QVERIFY(m_compositor.waitForStarted());

    // The known pixels, drawn by another program.
    QImage bars(kPicture.size(), QImage::Format_RGB32);
    // For i = 2 this fills columns 200 to 299 with blue, and the four bars together fill the width
    // of 400.
    for (int i = 0; i < kBars.size(); ++i)
        for (int y = 0; y < bars.height(); ++y)
            for (int x = i * 100; x < (i + 1) * 100; ++x) bars.setPixelColor(x, y, kBars.at(i));
    const QString picture = m_folder.filePath(u"bars.png"_s);
    QVERIFY(bars.save(picture));
    m_picture.start(u"display"_s, {u"-title"_s, u"known-pixels"_s, u"-geometry"_s,
                                   u"+%1+%2"_s.arg(kPicture.x()).arg(kPicture.y()), picture});
    QVERIFY(m_picture.waitForStarted());
    // A started process has not necessarily shown its window yet. The search prints window ids and
    // stays empty until a visible window has this title.
    QTRY_VERIFY_WITH_TIMEOUT(!xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"known-pixels"_s}).isEmpty(), 10000);

    m_engine = new QQmlEngine(this);
    m_engine->addImportPath(u"qrc:/"_s);
    m_windows = new DesktopWindows(*AppState::shared(), m_engine, WindowSystem::platform(),
                                   Permissions::platform(), QGuiApplication::primaryScreen());
    m_delegate = new AppDelegate(*AppState::shared(), *m_windows, {m_updates, m_relay, m_hotkeys}, this);
    m_snipping = new SnippingOverlayController(*AppState::shared(), *ScreenCaptureService::shared(),
                                               *GroqVisionService::shared(), *m_windows, this);
    // The link that lets AppState::triggerSnipping() open the overlays. Without it startOverlay()
    // would wait in vain.
    connect(AppState::shared(), &AppState::snippingRequested, m_snipping,
            &SnippingOverlayController::startSnipping);
    m_delegate->applicationDidFinishLaunching();
    // The HUD appears during launch, so its pointer is checked before the window is used and
    // moved.
    QTRY_VERIFY(m_windows->hud() && hud()->isExposed());
    // The HUD over the known pixels: it must not be in the picture.
    hud()->setGeometry(QRect(kPicture.x() - 100, kPicture.y() - 100, 480, 620));
    // The HUD is asked to cover x 1100 to 1579 and y 400 to 1019, which holds the whole area
    // dragged later, 1250 to 1550 by 550 to 750. The pause leaves the X server and the compositor
    // time to draw the move.
    QTest::qWait(300);
}

void TestSnipAndSolve::cleanupTestCase()
{
    // The controller and the delegate were given a reference to the windows, so they go first.
    // Both also have this object as parent, and deleting them here takes them off its list of
    // children, so they are not deleted twice.
    delete m_snipping;
    delete m_delegate;
    delete m_windows;
    m_picture.terminate();
    m_picture.waitForFinished();
    m_compositor.terminate();
    m_compositor.waitForFinished();
    m_server.reset();
}

void TestSnipAndSolve::startOverlay()
{
    AppState::shared()->triggerSnipping(); // as the HUD's Snip button and the phone do
    // One panel is expected per screen, so the test also holds with several displays.
    QTRY_COMPARE(m_snipping->snippingWindows().size(), QGuiApplication::screens().size());
    // Until a panel is exposed, a press could land on the window below it.
    for (SnippingPanel *panel : m_snipping->snippingWindows()) QTRY_VERIFY(panel->isExposed());
    AppState::shared()->triggerSnipping(); // a second start changes nothing
    // A second set of panels would show up here as a higher count.
    QCOMPARE(m_snipping->snippingWindows().size(), QGuiApplication::screens().size());
}

// Takes global points counted from the top left. One xdotool call does the whole gesture, and the
// stop halfway gives a move with the button held before the final one: from 1250,550 to 1550,750
// it passes 1400,650.
void TestSnipAndSolve::drag(QPoint from, QPoint to)
{
    const QPoint middle = (from + to) / 2;
    QVERIFY(run(u"xdotool"_s, {u"mousemove"_s, QString::number(from.x()), QString::number(from.y()),
                               u"mousedown"_s, u"1"_s,
                               u"mousemove"_s, QString::number(middle.x()), QString::number(middle.y()),
                               u"mousemove"_s, QString::number(to.x()), QString::number(to.y()),
                               u"mouseup"_s, u"1"_s}));
}

void TestSnipAndSolve::dragOverPixelsAsksAboutThem()
{
    AppState *state = AppState::shared();
    // A model that sees images, so that the picture itself reaches the provider.
    state->setSelectedModel(u"meta-llama/llama-4-scout-17b-16e-instruct"_s);
    // The spy exists before the overlay opens, so it also counts a signal that comes too early.
    QSignalSpy handled(m_snipping, &SnippingOverlayController::snipHandled);
    startOverlay();
    drag({1250, 550}, {1550, 750});

    QTRY_COMPARE(handled.size(), 1);
    // On a display 1080 high the expected y is 1080 - 750 = 330, the distance of the selection's
    // lower edge from the bottom of the screen.
    const QRectF primary = QGuiApplication::primaryScreen()->geometry();
    // Global bottom-left points: y counts up from the primary display's bottom edge.
    QCOMPARE(handled.at(0).at(0).toRectF(), QRectF(1250, primary.height() - 750, 300, 200));
    // The flag is true here and false in the cases below where nothing is sent.
    QCOMPARE(handled.at(0).at(1).toBool(), true);
    QVERIFY(m_snipping->snippingWindows().isEmpty());

    // The request still has to pass through merrow-server after the signal, hence the longer wait.
    // This counts on no earlier test having asked a question.
    QTRY_VERIFY_WITH_TIMEOUT(m_upstream.received().size() == 1, 10000);
    const QImage sent = sentImage(m_upstream.received().at(0));
    // The selection starts 50 points into the picture (1250 - 1200), so the bar edges at 100, 200
    // and 300 lie at 50, 150 and 250 in the image. The samples below sit in the middle of the
    // strips, away from edges that JPEG blurs.
    QCOMPARE(sent.size(), QSize(300, 200));
    // The bars that lay under the HUD, not the HUD: the strips 0-50, 50-150, 150-250, 250-300.
    for (const auto &[x, colour] : std::initializer_list<std::pair<int, QColor>>{
             {25, Qt::red}, {100, Qt::green}, {200, Qt::blue}, {275, Qt::yellow}})
        for (int y : {20, 100, 180})
            QVERIFY2(near(sent.pixelColor(x, y), colour),
                     qPrintable(u"%1,%2 is %3"_s.arg(x).arg(y).arg(sent.pixelColor(x, y).name())));

    // The answer streams into the HUD, shown on the assistant tab.
    QTRY_COMPARE(state->messageHistory().size(), 2);
    QCOMPARE(state->messageHistory().at(1).content, kAnswer);
    QCOMPARE(state->selectedTab(), HUDTab::AiAssistant);
    // The picture went out with the question and must not stay attached to the next one.
    QVERIFY(!state->hasAttachedImage());
    QTRY_VERIFY(hud()->isVisible() && hud()->isExposed());
}

void TestSnipAndSolve::escapeFromAnotherProgramCancelsEveryOverlay()
{
    // The search prints one id per line, and the first is taken if several windows match.
    const QString other = xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"known-pixels"_s}).section(u'\n', 0, 0);
    // --sync waits until the focus has really moved, so the check of the focus below has a settled
    // starting point.
    QVERIFY(run(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, other}));
    QSignalSpy handled(m_snipping, &SnippingOverlayController::snipHandled);
    startOverlay();
    // The overlay must leave the focus where it was. Escape is then pressed while the other
    // program has it, so the key has to be caught without keyboard focus.
    QCOMPARE(xdotool({u"getwindowfocus"_s}), other);
    QVERIFY(run(u"xdotool"_s, {u"key"_s, u"Escape"_s}));
    QTRY_VERIFY(m_snipping->snippingWindows().isEmpty());
    // Leaves time for a late signal before the count of 0 is believed.
    QTest::qWait(200);
    QCOMPARE(handled.size(), 0);
}

void TestSnipAndSolve::selectionsThatSendNothing_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<bool>("encoderFails");
    QTest::newRow("off every display") << QRectF(-5000, 5000, 300, 200) << false;
    // On a display 1080 high this is the very area dragged above, counted from the bottom. The
    // rectangle itself is good, so what stops the question is the encoder.
    QTest::newRow("the JPEG encoder fails") << QRectF(1250, 330, 300, 200) << true;
}

void TestSnipAndSolve::selectionsThatSendNothing()
{
    QFETCH(QRectF, rect);
    QFETCH(bool, encoderFails);
    AppState *state = AppState::shared();
    // Earlier tests may have sent questions already, so the count is compared with this one and
    // not with 0.
    const std::size_t before = m_upstream.received().size();
    // An empty optional is how an encoder says it failed.
    const auto failing = [](const QImage &) { return std::optional<QByteArray>(); };
    // A capture service of its own lets the test swap the encoder without touching the shared one.
    // It is declared before the controller that refers to it and so outlives it.
    ScreenCaptureService capture(*state, Permissions::platform(), ScreenGrabber::platformStrategies(),
                                 OwnWindows::platform(),
                                 encoderFails ? ScreenCaptureService::JpegEncoder(failing)
                                              : ScreenCaptureService::JpegEncoder(&JpegEncoding::encode));
    SnippingOverlayController snipping(*state, capture, *GroqVisionService::shared(), *m_windows);
    QSignalSpy handled(&snipping, &SnippingOverlayController::snipHandled);
    // Called directly, without an overlay or a drag, because no pointer could select an area off
    // every display.
    snipping.finishSnipping(rect);
    // A selection that fails must still be reported, and just once.
    QTRY_COMPARE(handled.size(), 1);
    QCOMPARE(handled.at(0).at(1).toBool(), false);
    // A request sent by mistake would need a moment to arrive, so the count is compared only after
    // a pause.
    QTest::qWait(300);
    QCOMPARE(m_upstream.received().size(), before);
    // The HUD is back and still answers.
    QTRY_VERIFY(hud()->isVisible() && hud()->isExposed());
    // A failed selection must not leave the state waiting for an answer.
    QVERIFY(!state->isStreaming());
}

// Windows and screens need a QGuiApplication, which this macro creates, unlike the guiless one
// used for the core tests.
QTEST_MAIN(TestSnipAndSolve)
#include "test_snip_and_solve.moc"
