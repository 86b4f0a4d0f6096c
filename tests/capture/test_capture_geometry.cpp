// The capture service's arithmetic and texts: screen choice, both coordinate conversions,
// the size limits, the failure words and the JPEG result.
#include "capture/CaptureFailureText.h"
#include "capture/CaptureGeometry.h"
#include "capture/JpegEncoding.h"
#include "core/ScreenCoordinates.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;
using CaptureGeometry::CaptureDisplay;

// Lets the data tables carry display lists in their columns, which pass through Qt's metatype
// system. The macro specialises a Qt template, so it has to stay outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<CaptureDisplay>)

namespace {
// CaptureDisplay layouts in global bottom-left points; the primary is first unless said.
const QList<CaptureDisplay> kSingle{{{0, 0, 1920, 1080}, 1}};
// The second display spans x -1280 to 0 and y 100 to 900, so its top edge lies 180 points below
// the primary's top at 1080.
const QList<CaptureDisplay> kLeftOfPrimary{{{0, 0, 1920, 1080}, 1}, {{-1280, 100, 1280, 800}, 1}};
// The second display starts at y 1080, exactly on the primary's top edge, and reaches up to y
// 1980.
const QList<CaptureDisplay> kAbove{{{0, 0, 1920, 1080}, 1}, {{200, 1080, 1440, 900}, 1}};
const QList<CaptureDisplay> kRetinaBeside{{{0, 0, 1440, 900}, 2}, {{1440, 0, 1920, 1080}, 1}};
} // namespace

// Qt Test runs a function once for each row of the matching _data function. The expected numbers
// are worked out by hand from the layouts above, so changing a layout means recalculating its
// rows.
class TestCaptureGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One short side is enough to reject a selection, and the limit itself passes: 3.9 is too
    // small, 4 is not.
    void tooSmall_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("tooSmall");
        QTest::newRow("3 x 200") << QRectF(10, 10, 3, 200) << true;
        QTest::newRow("200 x 3.9") << QRectF(10, 10, 200, 3.9) << true;
        QTest::newRow("4 x 4") << QRectF(10, 10, 4, 4) << false;
    }
    void tooSmall()
    {
        QFETCH(QRectF, rect);
        QFETCH(bool, tooSmall);
        QCOMPARE(CaptureGeometry::isTooSmall(rect), tooSmall);
    }

    // mainIndex is the fallback for a rectangle that touches no display, and it too can be -1. The
    // rows cover a hit, a tie, a miss with and without a main display, and an empty list.
    void chooseDisplay_data()
    {
        QTest::addColumn<QList<CaptureDisplay>>("displays");
        QTest::addColumn<qsizetype>("mainIndex");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<qsizetype>("chosen"); // -1: none
        QTest::newRow("on the primary") << kLeftOfPrimary << qsizetype(0) << QRectF(100, 100, 50, 50) << qsizetype(0);
        QTest::newRow("left, negative x") << kLeftOfPrimary << qsizetype(0) << QRectF(-600, 300, 200, 100) << qsizetype(1);
        // x runs from -50 to 50, so both displays hold an equal 50 x 100 share; the lower index
        // wins the tie.
        QTest::newRow("across both: the first in order") << kLeftOfPrimary << qsizetype(0) << QRectF(-50, 300, 100, 100) << qsizetype(0);
        QTest::newRow("above") << kAbove << qsizetype(0) << QRectF(300, 1500, 100, 100) << qsizetype(1);
        // The main display is index 1 here, so a fallback that simply took the first display would
        // fail this row.
        QTest::newRow("off every display: the main") << kAbove << qsizetype(1) << QRectF(5000, 5000, 100, 100) << qsizetype(1);
        QTest::newRow("off, no main: the first") << kAbove << qsizetype(-1) << QRectF(5000, 5000, 100, 100) << qsizetype(0);
        QTest::newRow("no displays") << QList<CaptureDisplay>() << qsizetype(-1) << QRectF(0, 0, 100, 100) << qsizetype(-1);
    }
    void chooseDisplay()
    {
        QFETCH(QList<CaptureDisplay>, displays);
        QFETCH(qsizetype, mainIndex);
        QFETCH(QRectF, rect);
        QFETCH(qsizetype, chosen);
        // An empty result stands for "no display at all" and is mapped to -1 to fit the column.
        QCOMPARE(CaptureGeometry::chooseDisplay(displays, mainIndex, rect).value_or(-1), chosen);
        // A fallback display is chosen without touching the rectangle, and then meetsAnyDisplay
        // must say false. Testing chosen >= 0 first keeps at() from being called with -1.
        QCOMPARE(CaptureGeometry::meetsAnyDisplay(displays, rect),
                 chosen >= 0 && displays.at(chosen).frame.intersects(rect));
    }

    // CaptureDisplay-local top-left source rectangle and the output's pixel size.
    void displaySource_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QRectF>("source");
        QTest::addColumn<QSize>("pixels");
        // The y axis flips within the display: its top 1080 minus the rectangle's top 80 + 200
        // gives 800.
        QTest::newRow("primary") << QRectF(0, 0, 1920, 1080) << 1.0 << QRectF(100, 80, 300, 200)
                                 << QRectF(100, 800, 300, 200) << QSize(300, 200);
        // x is taken from the display's own left edge, -1000 + 1280 = 280; y is its top 900 minus
        // the rectangle's top 400, so 500.
        QTest::newRow("left of the primary, negative x")
            << QRectF(-1280, 100, 1280, 800) << 1.0 << QRectF(-1000, 300, 200, 100)
            << QRectF(280, 500, 200, 100) << QSize(200, 100);
        QTest::newRow("above the primary") << QRectF(200, 1080, 1440, 900) << 1.0
                                           << QRectF(300, 1500, 100, 100)
                                           << QRectF(100, 380, 100, 100) << QSize(100, 100);
        // The rectangle's top is 1200, which would give y = 1080 - 1200 = -120. The origin is
        // moved to 0 while the height stays 200, so the source slides down instead of shrinking to
        // 80.
        QTest::newRow("sticks out above: y 0") << QRectF(0, 0, 1920, 1080) << 1.0
                                               << QRectF(10, 1000, 100, 200)
                                               << QRectF(10, 0, 100, 200) << QSize(100, 200);
        // The source is limited to 1440 x 900, but the pixel size is computed from the requested
        // rectangle, so the output keeps the 2000 x 1000 shape that was asked for.
        QTest::newRow("larger than the display: cut, pixels follow the whole")
            << QRectF(0, 0, 1440, 900) << 1.0 << QRectF(0, 0, 2000, 1000)
            << QRectF(0, 0, 1440, 900) << QSize(2000, 1000);
        // The scale affects the pixel size alone; the source rectangle stays in points, with y =
        // 900 - 70 = 830.
        QTest::newRow("2x: 100 x 50 is 200 x 100 pixels")
            << QRectF(0, 0, 1440, 900) << 2.0 << QRectF(20, 20, 100, 50)
            << QRectF(20, 830, 100, 50) << QSize(200, 100);
        // 10.9 x 1.5 = 16.35 becomes 16, and 10.5 x 1.5 = 15.75 becomes 15 where rounding would
        // give 16. The source rectangle keeps its fractions.
        QTest::newRow("fractions truncate") << QRectF(0, 0, 1440, 900) << 1.5
                                            << QRectF(0, 0, 10.9, 10.5) << QRectF(0, 889.5, 10.9, 10.5)
                                            << QSize(16, 15);
    }
    void displaySource()
    {
        QFETCH(QRectF, frame);
        QFETCH(qreal, scale);
        QFETCH(QRectF, rect);
        QFETCH(QRectF, source);
        QFETCH(QSize, pixels);
        QCOMPARE(CaptureGeometry::displaySourceRect(rect, frame), source);
        QCOMPARE(CaptureGeometry::outputPixelSize(rect, scale), pixels);
    }

    // Global top-left (origin at the primary's top-left corner) and Qt's desktop, where X11
    // puts the leftmost display at x 0.
    void globalTopLeft_data()
    {
        QTest::addColumn<QList<CaptureDisplay>>("displays");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QRectF>("topLeft");
        // Where the primary sits on Qt's desktop. Its offset is what separates the two top-left
        // systems.
        QTest::addColumn<QRectF>("primaryOnDesktop");
        QTest::addColumn<QRectF>("onDesktop");
        QTest::newRow("single") << kSingle << QRectF(100, 80, 300, 200) << QRectF(100, 800, 300, 200)
                                << QRectF(0, 0, 1920, 1080) << QRectF(100, 800, 300, 200);
        // y is 1080 - 400 = 680 in both systems. The left display takes desktop x 0 to 1280, which
        // pushes the primary to 1280 and turns x -1000 into 280.
        QTest::newRow("left of the primary") << kLeftOfPrimary << QRectF(-1000, 300, 200, 100)
                                             << QRectF(-1000, 680, 200, 100)
                                             << QRectF(1280, 0, 1920, 1080)
                                             << QRectF(280, 680, 200, 100);
        // Above the primary the global y goes negative: 1080 - 1600 = -520. The upper display is
        // 900 high, so the primary starts at desktop y 900 and the result is 380.
        QTest::newRow("above the primary") << kAbove << QRectF(300, 1500, 100, 100)
                                           << QRectF(300, -520, 100, 100)
                                           << QRectF(0, 900, 1920, 1080)
                                           << QRectF(300, 380, 100, 100);
        // With an empty list primaryHeight falls back to 1080, so a rectangle 10 high at the
        // bottom lands at y 1070.
        QTest::newRow("no displays: 1080 high") << QList<CaptureDisplay>() << QRectF(0, 0, 10, 10)
                                                << QRectF(0, 1070, 10, 10)
                                                << QRectF(0, 0, 1920, 1080)
                                                << QRectF(0, 1070, 10, 10);
    }
    void globalTopLeft()
    {
        QFETCH(QList<CaptureDisplay>, displays);
        QFETCH(QRectF, rect);
        QFETCH(QRectF, topLeft);
        QFETCH(QRectF, primaryOnDesktop);
        QFETCH(QRectF, onDesktop);
        QCOMPARE(ScreenCoordinates::toTopLeft(rect, CaptureGeometry::primaryHeight(displays)), topLeft);
        QCOMPARE(ScreenCoordinates::toDesktop(rect, primaryOnDesktop), onDesktop);
        // The way back must restore the original rectangle, so a change to one conversion needs
        // the matching change in the other.
        QCOMPARE(ScreenCoordinates::fromDesktop(onDesktop, primaryOnDesktop), rect);
    }

    void permissionWords_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("asks");
        QTest::newRow("tcc") << u"TCC refused the request"_s << true;
        QTest::newRow("declined, any case") << u"The user DeClined"_s << true;
        QTest::newRow("permission") << u"No Permission to read the screen"_s << true;
        // Mentions the screen and a failure but none of the trigger words, so the match must not
        // be loosened to such general terms.
        QTest::newRow("none of them") << u"the X server sent a short image"_s << false;
    }
    void permissionWords()
    {
        QFETCH(QString, error);
        QFETCH(bool, asks);
        QCOMPARE(CaptureFailureText::mentionsPermission(error), asks);
    }

    // Checks the layout by line index, so adding or removing a line in the help text shifts what
    // the later checks look at.
    void helpTextKeepsItsShape()
    {
        const QStringList lines = CaptureFailureText::permissionHelp().split(u'\n');
        QCOMPARE(lines.size(), 13);
        for (int blank : {1, 3, 10}) QVERIFY(lines.at(blank).isEmpty());
        QCOMPARE(lines.at(4), u"**How to enable:**"_s);
        // Step 1 is at index 5 and step 5 at index 9, directly under the heading at index 4.
        for (int step = 1; step <= 5; ++step)
            QVERIFY(lines.at(4 + step).startsWith(QString::number(step) + u". "_s));
        QVERIFY(lines.at(9).contains(u"(Ctrl+Alt+X)"_s));
        const QString all = lines.join(u' ');
        for (const QString &mac : {u"System Settings"_s, u"macOS"_s, u".app"_s})
            QVERIFY2(!all.contains(mac), qPrintable(mac));
    }

    void jpegAtQuality85InBase64()
    {
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        const auto jpeg = JpegEncoding::encode(image);
        QVERIFY(jpeg);
        // A JPEG stream begins with the marker FF D8, and the FF after it opens the next marker.
        QVERIFY(jpeg->startsWith("\xFF\xD8\xFF"));
        const QString base64 = QString::fromLatin1(jpeg->toBase64());
        QVERIFY(!base64.contains(u'\n'));
        QImage decoded;
        QVERIFY(decoded.loadFromData(QByteArray::fromBase64(base64.toLatin1()), "JPEG"));
        QCOMPARE(decoded.size(), image.size());
        // JPEG is lossy, so even a flat colour may come back a little off; a difference of up to 7
        // is accepted.
        QVERIFY(qAbs(qRed(decoded.pixel(10, 10)) - 200) < 8);
        // Quality 85 sits between the encoder's extremes.
        QImage noisy(256, 256, QImage::Format_RGB32);
        // Dense detail makes the file size depend strongly on quality; a flat image would compress
        // to much the same size at any setting. qRgb keeps the low eight bits of each value, so
        // the products may exceed 255.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) noisy.setPixel(x, y, qRgb((x * 7) ^ y, (y * 13) ^ x, x ^ (y * 3)));
        const auto at85 = JpegEncoding::encode(noisy);
        QBuffer low, high;
        QVERIFY(at85);
        QVERIFY(noisy.save(&low, "JPEG", 50) && noisy.save(&high, "JPEG", 98));
        // The sizes bracket the quality between 50 and 98 without relying on an exact byte count,
        // which can differ between encoder builds.
        QVERIFY(at85->size() > low.data().size() && at85->size() < high.data().size());
    }

    void theEncoderFailsOnWhatJpegCannotHold()
    {
        // JPEG stores at most 65,500 pixels a side.
        QImage tooWide(65600, 8, QImage::Format_RGB32);
        tooWide.fill(Qt::white);
        QVERIFY(!JpegEncoding::encode(tooWide));
        // A null image has to give an empty result too, not an empty byte array that would pass as
        // a success.
        QVERIFY(!JpegEncoding::encode(QImage()));
    }
};

// QImage works without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestCaptureGeometry)
#include "test_capture_geometry.moc"
