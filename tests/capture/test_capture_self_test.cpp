// The capture self-test on a real X server: a screen recorder reads the root window, which
// shows every window, so the honest verdict is "visible", with the grab to prove it.
#include "capture/CaptureMarkerPanel.h"
#include "capture/CaptureSelfTest.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCaptureSelfTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theHudIsVisibleOnX11()
    {
        QVERIFY2(QGuiApplication::platformName() == u"xcb"_s, "needs a real X server");
        CaptureSelfTest test;
        QSignalSpy finished(&test, &CaptureSelfTest::finished);
        test.run();
        QVERIFY(test.isRunning());
        test.run(); // a second start while running changes nothing
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QVERIFY(!test.isRunning());
        QCOMPARE(test.verdict(), CaptureSelfTest::Verdict::Visible);
        QCOMPARE(test.verdictText(), u"visible"_s);
        QVERIFY(test.explanation().startsWith(u"Visible: "_s));
        QCOMPARE(test.grab().size(), CaptureMarkerPanel::kSize);
        QVERIFY(CaptureMarkerPanel::showsPattern(test.grab()));
        // The marker is gone again.
        for (QWindow *window : QGuiApplication::topLevelWindows()) QVERIFY(!window->isVisible());
    }

    void thePatternCheckTellsMarkerFromDesktop()
    {
        QVERIFY(CaptureMarkerPanel::showsPattern(CaptureMarkerPanel::pattern({240, 120})));
        QImage desktop(240, 120, QImage::Format_RGB32);
        desktop.fill(QColor(40, 44, 52));
        QVERIFY(!CaptureMarkerPanel::showsPattern(desktop));
        QVERIFY(!CaptureMarkerPanel::showsPattern(QImage()));
    }
};

QTEST_MAIN(TestCaptureSelfTest)
#include "test_capture_self_test.moc"
