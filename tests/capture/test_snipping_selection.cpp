// The snipping overlay's arithmetic, its reactions to the mouse and Escape, and what it
// draws (painted into an image and checked pixel by pixel).
#include "capture/SnippingSelection.h"
#include "capture/SnippingSelectionView.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What the view's two callbacks left behind. Cancels are counted rather than flagged, so a second
// call would show.
struct Outcome {
    std::optional<QRectF> completed;
    int cancels = 0;
};

// Both callbacks hold a reference to `outcome`, so it must outlive the returned view; the tests
// declare it first.
SnippingSelectionView viewOn(const QRectF &frame, Outcome &outcome)
{
    return SnippingSelectionView(
        frame, [&outcome](QRectF rect) { outcome.completed = rect; },
        [&outcome] { ++outcome.cancels; });
}

// The view drawn at 1:1 into a transparent image; Qt's top-left pixel rows.
QImage drawn(const SnippingSelectionView &view, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels. After this fill, any alpha read back was painted by
    // the view.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.draw(painter, size);
    return image;
}

// A pixel at bottom-left view coordinates.
QColor at(const QImage &image, int x, int y)
{
    // Image rows count down from the top, view coordinates up from the bottom: in a 600 high image
    // y 0 is row 599 and y 550 is row 49.
    return image.pixelColor(x, image.height() - 1 - y);
}

} // namespace

// Goes from the pure arithmetic of SnippingSelection to the view's reactions to input and then to
// its painting. Rectangles have their origin at the bottom left, so a QRectF's y is the
// selection's lower edge and y plus height its upper one.
class TestSnippingSelection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void selectionRect_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("current");
        QTest::addColumn<QRectF>("rect");
        QTest::newRow("down-right") << QPointF(100, 100) << QPointF(300, 250) << QRectF(100, 100, 200, 150);
        QTest::newRow("up-left") << QPointF(300, 250) << QPointF(100, 100) << QRectF(100, 100, 200, 150);
        // Here x grows while y falls, so each axis must be ordered by itself: the origin is (50,
        // 20) and the size 80 - 50 by 300 - 20.
        QTest::newRow("crossed") << QPointF(50, 300) << QPointF(80, 20) << QRectF(50, 20, 30, 280);
    }
    void selectionRect()
    {
        QFETCH(QPointF, start);
        QFETCH(QPointF, current);
        QFETCH(QRectF, rect);
        QCOMPARE(SnippingSelection::rect(start, current), rect);
    }

    void limits_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<bool>("drawn");
        // The rows sit on either side of two limits. Completing takes at least 10 on both sides,
        // so 9 x 200 fails despite its length; drawing takes more than 2. A selection can
        // therefore be visible and still be too small to complete.
        QTest::newRow("9 x 200") << QSizeF(9, 200) << false << true;
        QTest::newRow("10 x 10") << QSizeF(10, 10) << true << true;
        QTest::newRow("3 x 3") << QSizeF(3, 3) << false << true;
        QTest::newRow("2 x 2") << QSizeF(2, 2) << false << false;
        QTest::newRow("click") << QSizeF(0, 0) << false << false;
    }
    void limits()
    {
        QFETCH(QSizeF, size);
        QFETCH(bool, completes);
        QFETCH(bool, drawn);
        const QRectF rect(QPointF(40, 40), size);
        QCOMPARE(SnippingSelection::completes(rect), completes);
        QCOMPARE(SnippingSelection::isDrawn(rect), drawn);
    }

    void label_data()
    {
        QTest::addColumn<QRectF>("selection");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRectF>("box"); // for a 60 x 12 text
        // The box is the text plus 12 in width and 6 in height, 72 x 18, and starts 20 under the
        // selection's lower edge: 200 - 20 = 180.
        QTest::newRow("room below") << QRectF(100, 200, 320, 180) << u"320 × 180 pt"_s
                                    << QRectF(100, 180, 72, 18);
        // Below would start at 10 - 20 = -10, off the view, so the box goes 6 above the upper
        // edge: 10 + 180.2 + 6 = 196.2. The text drops fractions: 320.7 reads 320, where rounding
        // would give 321.
        QTest::newRow("near the bottom: above") << QRectF(100, 10, 320.7, 180.2)
                                                << u"320 × 180 pt"_s << QRectF(100, 196.2, 72, 18);
        // The selection starts at x 2, but the box is held at x 6.
        QTest::newRow("left edge: 6 in") << QRectF(2, 300, 3, 3) << u"3 × 3 pt"_s
                                         << QRectF(6, 280, 72, 18);
    }
    void label()
    {
        QFETCH(QRectF, selection);
        QFETCH(QString, text);
        QFETCH(QRectF, box);
        QCOMPARE(SnippingSelection::sizeLabel(selection), text);
        QCOMPARE(SnippingSelection::labelBox(selection, QSizeF(60, 12)), box);
    }

    void hintIsCentred()
    {
        // The text grows by 24 and 12 to 500 x 28 and is centred: (1920 - 500) / 2 = 710 and (1080
        // - 28) / 2 = 526.
        QCOMPARE(SnippingSelection::hintBox(QSizeF(1920, 1080), QSizeF(476, 16)),
                 QRectF(710, 526, 500, 28));
    }

    // A drag from local (100, 100) to (300, 250) on a display at (1920, 0).
    void dragReportsGlobalRect()
    {
        Outcome outcome;
        SnippingSelectionView view = viewOn(QRectF(1920, 0, 1920, 1080), outcome);
        QVERIFY(view.mouseDown({100, 100}));
        QVERIFY(view.isDragging());
        QVERIFY(view.mouseDragged({200, 180}));
        QVERIFY(view.mouseDragged({300, 250}));
        view.mouseUp();
        QVERIFY(!view.isDragging());
        // The local rectangle (100, 100, 200, 150) is moved by the display's origin: 1920 + 100 =
        // 2020. The intermediate point (200, 180) leaves no trace; only the last one counts.
        QCOMPARE(outcome.completed, std::optional(QRectF(2020, 100, 200, 150)));
        QCOMPARE(outcome.cancels, 0);
    }

    void smallOrNoDragCancels_data()
    {
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<bool>("completes");
        QTest::newRow("click") << QPointF(100, 100) << false;
        QTest::newRow("9 x 200") << QPointF(109, 300) << false;
        QTest::newRow("10 x 10") << QPointF(110, 110) << true;
    }
    void smallOrNoDragCancels()
    {
        QFETCH(QPointF, end);
        QFETCH(bool, completes);
        Outcome outcome;
        SnippingSelectionView view = viewOn(QRectF(0, 0, 800, 600), outcome);
        view.mouseDown({100, 100});
        view.mouseDragged(end);
        view.mouseUp();
        QCOMPARE(outcome.completed.has_value(), completes);
        // Releasing the button calls exactly one of the two callbacks, and a plain click counts as
        // a cancel.
        QCOMPARE(outcome.cancels, completes ? 0 : 1);
    }

    void movesWithoutPressDoNothing()
    {
        Outcome outcome;
        SnippingSelectionView view = viewOn(QRectF(0, 0, 800, 600), outcome);
        QVERIFY(!view.mouseDragged({10, 10}));
        // A release with no press before it must not cancel, unlike the click in
        // smallOrNoDragCancels, which had one.
        view.mouseUp();
        QVERIFY(!view.selection());
        QCOMPARE(outcome.cancels, 0);
    }

    void escapeCancelsOtherKeysPass()
    {
        Outcome outcome;
        SnippingSelectionView view = viewOn(QRectF(0, 0, 800, 600), outcome);
        // The return value tells whether the view used the key; false leaves it to others.
        QVERIFY(!view.keyDown(Qt::Key_A));
        QCOMPARE(outcome.cancels, 0);
        QVERIFY(view.keyDown(Qt::Key_Escape));
        QCOMPARE(outcome.cancels, 1);
    }

    // Dimmed at 32 % everywhere but the selection, which is clear, with a cyan outline and a
    // label under it.
    void drawsDimSelectionAndOutline()
    {
        Outcome outcome;
        SnippingSelectionView view = viewOn(QRectF(0, 0, 800, 600), outcome);
        view.mouseDown({200, 200});
        view.mouseDragged({500, 400});
        const QImage image = drawn(view, QSize(800, 600));
        // 0.32 * 255 is 81.6, so the dim's alpha is 82.
        QCOMPARE(at(image, 50, 550).alpha(), qRound(0.32 * 255));
        QCOMPARE(at(image, 50, 550).red(), 0);
        QCOMPARE(at(image, 350, 300).alpha(), 0); // inside: clear
        // The selection's own rows run from 200 to 399, so row 400 is the first one above it,
        // where the outline shows.
        const QColor outline = at(image, 350, 400);
        QVERIFY2(outline.green() > 200 && outline.blue() > 200 && outline.red() < 60,
                 qPrintable(outline.name(QColor::HexArgb)));
        // The label's dark box sits under the selection's left end.
        const QColor label = at(image, 204, 188);
        // With the selection's corner at (200, 200) the box starts at (200, 180) and is 18 high
        // for a 12 high text. The sample is 4 in from its left end, inside the padding and so
        // clear of the letters.
        QVERIFY2(label.alpha() > 190 && label.red() < 30, qPrintable(label.name(QColor::HexArgb)));
        // No hint while a selection shows: the centre row left of the selection is plain dim.
        QCOMPARE(at(image, 170, 300), at(image, 50, 550));
    }

    void drawsHintUntilTheSelectionIsLargerThan2()
    {
        Outcome outcome;
        SnippingSelectionView view = viewOn(QRectF(0, 0, 800, 600), outcome);
        view.mouseDown({100, 100});
        view.mouseDragged({102, 102});
        const QImage image = drawn(view, QSize(800, 600));
        // The hint box's grey at 75 % over the dim, at the centre's left end.
        const QColor hint = at(image, 400, 288);
        // 75 % over a 32 % dim leaves 0.25 * 0.68 = 0.17 uncovered, an alpha of about 212, against
        // 82 for the dim alone.
        QVERIFY2(hint.alpha() > 190, qPrintable(hint.name(QColor::HexArgb)));
        // The point lies inside the 2 x 2 drag, which is too small to be drawn, so the dim must
        // cover it too.
        QCOMPARE(at(image, 101, 101).alpha(), qRound(0.32 * 255)); // no clear hole
    }
};

// Drawing text needs a QGuiApplication for its fonts, so the GUI-less main would not do.
QTEST_MAIN(TestSnippingSelection)
#include "test_snipping_selection.moc"
