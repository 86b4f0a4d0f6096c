// The portal strategy against a stand-in XDG desktop portal on a private session bus (a
// dbus-daemon the test starts): the Screenshot request, its Response signal at the
// request handle, the picture file it names; a refusal ends in the help text.
#include "DesktopUnderTest.h"
#include "capture/CaptureFailureText.h"
#include "capture/JpegEncoding.h"
#include "capture/ScreenCaptureService.h"
#include "platform/Permissions.h"
#include "platform/linux/PortalScreenGrabber.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
// The well-known bus name under which applications look for the desktop portal.
const QString kPortalService = u"org.freedesktop.portal.Desktop"_s;
} // namespace

// Answers Screenshot as the desktop portal does: a request handle at once, the result later
// as a Response signal on that handle.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    StandInPortal(QDBusConnection bus, QString picture) : m_bus(std::move(bus)), m_picture(std::move(picture)) {}
    uint version() const { return 2; }

    // The portal's result code for the next requests: 0 is success, 1 means the user cancelled.
    // Tests set it before capturing.
    uint response = 0;
    // The options of the requests received, in order, so tests can inspect the last one or see
    // that none was added.
    QList<QVariantMap> requests;

public Q_SLOTS:
    // Qt D-Bus fills in a trailing QDBusMessage parameter itself; it is not part of the method's
    // D-Bus signature. It is needed here for the caller's bus name.
    QDBusObjectPath Screenshot(const QString &, const QVariantMap &options, const QDBusMessage &message)
    {
        requests.append(options);
        // Builds the handle from the caller's unique name without its colon and with dots
        // replaced: ":1.42" becomes "1_42", followed by the token. The caller can work out the
        // same path and subscribe before the answer comes.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(
            sender, options.value(u"handle_token"_s).toString());
        // The delay lets the method reply with the handle go out before the Response signal. Using
        // this object as context drops the timer if the portal is destroyed.
        QTimer::singleShot(20, this, [this, handle] {
            QDBusMessage signal = QDBusMessage::createSignal(
                handle, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            QVariantMap results;
            // A refused request carries no picture address, just the code and an empty map.
            if (response == 0) results.insert(u"uri"_s, QUrl::fromLocalFile(m_picture).toString());
            signal << response << results;
            m_bus.send(signal);
        });
        return QDBusObjectPath(handle);
    }

private:
    QDBusConnection m_bus;
    QString m_picture;
};

class TestPortalCapture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void thePortalsPictureIsCut();
    void aRefusalShowsTheHelpText();
    void withoutAPortalTheStrategyIsSkipped();

private:
    // Runs one capture to its end with the given grabber as the sole strategy. Empty means a
    // failed capture or no answer within ten seconds, so the refusal tests also check the text
    // shown.
    std::optional<CapturedScreenData> capture(ScreenGrabber &grabber, DesktopUnderTest &desktop,
                                              const QRectF &rect);

    QTemporaryDir m_folder;
    QProcess m_bus;
    QString m_address;
    std::unique_ptr<StandInPortal> m_portal;
    QRect m_desktop;
};

void TestPortalCapture::initTestCase()
{
    // Without forking, the daemon stays this process's child, so terminate() reaches it. It prints
    // its address to standard output, where the next step reads it.
    m_bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
    QVERIFY(m_bus.waitForStarted());
    // The address may arrive in pieces, so each retry appends what has come in until the newline
    // shows that it is complete.
    QTRY_VERIFY((m_address += QString::fromUtf8(m_bus.readAllStandardOutput())).contains(u'\n'));
    m_address = m_address.trimmed();

    // The whole desktop, each quarter its own colour.
    m_desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    QImage desk(m_desktop.size(), QImage::Format_RGB32);
    // Red stays in the top-left quarter. The loop paints top right green, bottom left yellow and
    // bottom right blue, so a shifted or flipped cut shows in the colours.
    desk.fill(Qt::red);
    const int halfW = desk.width() / 2, halfH = desk.height() / 2;
    for (int y = 0; y < desk.height(); ++y)
        for (int x = 0; x < desk.width(); ++x)
            if (x >= halfW || y >= halfH)
                desk.setPixelColor(x, y, x >= halfW ? (y >= halfH ? Qt::blue : Qt::green) : Qt::yellow);
    const QString picture = m_folder.filePath(u"desktop.png"_s);
    QVERIFY(desk.save(picture));

    // The portal and the application use separately named connections, so their calls really cross
    // the bus.
    QDBusConnection portalSide = QDBusConnection::connectToBus(m_address, u"portal-side"_s);
    QVERIFY(portalSide.isConnected());
    m_portal = std::make_unique<StandInPortal>(portalSide, picture);
    // The object is exported before the service name is claimed, so whoever sees the name also
    // finds the object. Exporting properties makes `version` readable.
    QVERIFY(portalSide.registerObject(u"/org/freedesktop/portal/desktop"_s, m_portal.get(),
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    QVERIFY(portalSide.registerService(kPortalService));
}

void TestPortalCapture::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(u"portal-side"_s);
    m_bus.terminate();
    m_bus.waitForFinished();
}

std::optional<CapturedScreenData> TestPortalCapture::capture(ScreenGrabber &grabber,
                                                             DesktopUnderTest &desktop,
                                                             const QRectF &rect)
{
    ScreenCaptureService service(desktop.state, Permissions::platform(), {&grabber},
                                 OwnWindows::platform(), &JpegEncoding::encode);
    // The outer optional tells whether the callback ran, the inner one whether it brought a
    // picture; a single level could not tell failure from waiting.
    std::optional<std::optional<CapturedScreenData>> result;
    service.captureRegion(rect, this, [&](std::optional<CapturedScreenData> data) { result = data; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000)) return std::nullopt;
    return *result;
}

void TestPortalCapture::thePortalsPictureIsCut()
{
    DesktopUnderTest desktop("http://127.0.0.1:9");
    PortalScreenGrabber portal(QDBusConnection::connectToBus(m_address, u"app-side"_s));
    m_portal->response = 0;
    // 100 x 60 points across the middle of the desktop, in bottom-left coordinates.
    const QPointF centre = QRectF(m_desktop).center();
    // Turns the centre into bottom-left coordinates. On an 800 x 600 desktop the centre is (400,
    // 300) and the rectangle (350, 270, 100, 60), so the quarters meet at pixel (50, 30) of the
    // cut.
    const QRectF rect(centre.x() - 50, m_desktop.height() - centre.y() - 30, 100, 60);
    const auto data = capture(portal, desktop, rect);
    QVERIFY(data);
    QCOMPARE(data->rect, rect);
    QCOMPARE(data->image.size(), QSize(100, 60));
    // One sample from each quarter, well away from the borders between the colours.
    QCOMPARE(data->image.pixelColor(10, 10), QColor(Qt::red));
    QCOMPARE(data->image.pixelColor(90, 10), QColor(Qt::green));
    QCOMPARE(data->image.pixelColor(10, 50), QColor(Qt::yellow));
    QCOMPARE(data->image.pixelColor(90, 50), QColor(Qt::blue));
    QVERIFY(!data->base64JPEG.isEmpty());
    // Not interactive, with a token of its own.
    QCOMPARE(m_portal->requests.last().value(u"interactive"_s), QVariant(false));
    QVERIFY(!m_portal->requests.last().value(u"handle_token"_s).toString().isEmpty());
    // connectToBus returns an existing connection of the same name, so closing it here gives the
    // next test a fresh one.
    QDBusConnection::disconnectFromBus(u"app-side"_s);
}

void TestPortalCapture::aRefusalShowsTheHelpText()
{
    DesktopUnderTest desktop("http://127.0.0.1:9");
    PortalScreenGrabber portal(QDBusConnection::connectToBus(m_address, u"app-side"_s));
    m_portal->response = 1;
    QVERIFY(!capture(portal, desktop, QRectF(10, 10, 100, 60)));
    // The refusal reaches the user through the state's response text, not just as an empty result.
    QCOMPARE(desktop.state.currentStreamingResponse(), CaptureFailureText::permissionHelp());
    QDBusConnection::disconnectFromBus(u"app-side"_s);
}

void TestPortalCapture::withoutAPortalTheStrategyIsSkipped()
{
    DesktopUnderTest desktop("http://127.0.0.1:9");
    // A bus of its own on which no portal runs.
    QProcess emptyBus;
    emptyBus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
    QVERIFY(emptyBus.waitForStarted());
    QString address;
    QTRY_VERIFY((address += QString::fromUtf8(emptyBus.readAllStandardOutput())).contains(u'\n'));
    const int before = m_portal->requests.size();
    PortalScreenGrabber portal(QDBusConnection::connectToBus(address.trimmed(), u"empty"_s));
    QVERIFY(!capture(portal, desktop, QRectF(10, 10, 100, 60)));
    QCOMPARE(m_portal->requests.size(), before);
    QCOMPARE(desktop.state.currentStreamingResponse(), CaptureFailureText::permissionHelp());
    // Closes the connection before its daemon is stopped.
    QDBusConnection::disconnectFromBus(u"empty"_s);
    emptyBus.terminate();
    emptyBus.waitForFinished();
}

// The tests read the primary screen's geometry, which needs a GUI application.
QTEST_MAIN(TestPortalCapture)
#include "test_portal_capture.moc"
