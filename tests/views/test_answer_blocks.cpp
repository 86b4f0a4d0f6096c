/*
 * Feeds markdown answers to the shared AppState and checks the items AIResponseStreamView builds
 * from them: text, sizes, positions, painted pixels and which views exist. One window and one
 * store serve the whole run, so a test starts from what cleanup() leaves behind. Finished answers
 * go in through answer(), which returns the item holding their blocks; streamed ones go in through
 * startStream() and appendStreamChunk() and are looked up inside the streaming bubble.
 */
#include "../support/ViewTestHarness.h"
#include "ItemLookup.h"
#include "core/AppState.h"
#include "render/AnswerBlockModel.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

// The answer bubble's block views, drawn from answers put into the real store.
class TestAnswerBlocks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void tablePadsShortRows();
    void headingLevels();
    void numberedAndBulletMarkers();
    void matrixBrackets_data();
    void matrixBrackets();
    void codeCardCopiesCode();
    void codeCardLanguage_data();
    void codeCardLanguage();
    void diagramCardTitle();
    void drawingDoesNotDependOnReuse();
    void farBlocksGiveUpTheirViews();
    void streamedItemsKeepTheirViews_data();
    void streamedItemsKeepTheirViews();

private:
    QQuickItem *answer(const QString &markdown);
    QQuickItem *find(const QString &name) const { return findItem(m_view->rootObject(), name); }

    // Constructed with the test object, so its environment variables are set before the view or
    // initTestCase() reaches AppState::shared(). It owns the window; m_view only borrows it.
    ViewTestHarness m_harness;
    QQuickView *m_view = nullptr;
    AppState *m_state = nullptr;
};

void TestAnswerBlocks::initTestCase()
{
    m_view = m_harness.show(u"AIResponseStreamView"_s, {440, 700});
    QVERIFY(m_view);
    m_state = AppState::shared();
}

void TestAnswerBlocks::init()
{
    // Set before each test and data row, so a QML warning such as a failed binding fails the test
    // even when its own checks pass.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

// Runs after a failed check too. Streaming is ended here because streamedItemsKeepTheirViews()
// leaves its stream open, and the next test uses the same store.
void TestAnswerBlocks::cleanup()
{
    m_state->setIsStreaming(false);
    m_state->clearAllLocalOnly();
}

// The answer's blocks, once laid out.
QQuickItem *TestAnswerBlocks::answer(const QString &markdown)
{
    m_state->appendMessage(ChatMessage(u"assistant"_s, markdown));
    if (!QQuickTest::qWaitForPolish(m_view)) return nullptr;
    // The streaming bubble has an item of the same name, so the right one is picked by its
    // markdown.
    for (QQuickItem *blocks : findItems(m_view->rootObject(), u"answerBlocks"_s))
        if (blocks->property("markdown").toString() == markdown) return blocks;
    return nullptr;
}

void TestAnswerBlocks::tablePadsShortRows()
{
    // Three header columns but only two cells in the row: the third body cell must still exist,
    // with empty text.
    QQuickItem *blocks = answer(u"| a | b | c |\n|---|---|---|\n| 1 | 2 |"_s);
    QVERIFY(blocks);
    const QList<QQuickItem *> headers = findItems(blocks, u"headerCell"_s);
    const QList<QQuickItem *> cells = findItems(blocks, u"bodyCell"_s);
    QCOMPARE(headers.size(), 3);
    QCOMPARE(cells.size(), 3);
    const auto text = [](QQuickItem *cell) {
        return findItem(cell, u"cellText"_s)->property("text").toString();
    };
    QCOMPARE(text(cells.at(0)), u"1"_s);
    QCOMPARE(text(cells.at(1)), u"2"_s);
    QCOMPARE(text(cells.at(2)), QString());
    // Equal columns that line up between the header and the body.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(cells.at(i)->width(), headers.at(0)->width());
        // Compared in scene coordinates, because x() is relative to each cell's own parent.
        QCOMPARE(cells.at(i)->mapToScene({}).x(), headers.at(i)->mapToScene({}).x());
    }
}

void TestAnswerBlocks::headingLevels()
{
    QQuickItem *blocks = answer(u"## Two\n### Three"_s);
    QVERIFY(blocks);
    const QList<QQuickItem *> bars = findItems(blocks, u"headingBar"_s);
    const QList<QQuickItem *> texts = findItems(blocks, u"headingText"_s);
    QCOMPARE(bars.size(), 2);
    QCOMPARE(bars.at(0)->height(), 15.0);
    QCOMPARE(bars.at(1)->height(), 13.0);
    // Text sizes are relative to the view's fontSize: with 12.5, a level-two heading is 14.5 and a
    // level-three one 13.
    const double base = m_view->rootObject()->property("fontSize").toDouble();
    QCOMPARE(texts.at(0)->property("fontSize").toDouble(), base + 2);
    QCOMPARE(texts.at(1)->property("fontSize").toDouble(), base + 0.5);
}

void TestAnswerBlocks::numberedAndBulletMarkers()
{
    QQuickItem *blocks = answer(u"- top\n  - sub\n12. twelve"_s);
    QVERIFY(blocks);
    const QList<QQuickItem *> rows = findItems(blocks, u"listRow"_s);
    QCOMPARE(rows.size(), 3);
    // Nesting moves a row 14 to the right: 2 at the top level, 16 one level down.
    QCOMPARE(rows.at(0)->x(), 2.0);
    QCOMPARE(rows.at(1)->x(), 16.0);
    QCOMPARE(findItem(rows.at(0), u"bulletMarker"_s, true)->property("text").toString(), u"▸"_s);
    QCOMPARE(findItem(rows.at(1), u"bulletMarker"_s, true)->property("text").toString(), u"◦"_s);
    QQuickItem *number = findItem(rows.at(2), u"numberMarker"_s, true);
    QVERIFY(number);
    QVERIFY(number->width() >= 16 && number->height() >= 16);
}

void TestAnswerBlocks::matrixBrackets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("sameAs");
    // Only this row compares two different kinds. The other two compare a kind with itself, so for
    // them the shape checks at the end of matrixBrackets() do the work.
    QTest::newRow("matrix is square like bmatrix") << u"matrix"_s << u"bmatrix"_s;
    QTest::newRow("vmatrix is a bar") << u"vmatrix"_s << u"vmatrix"_s;
    QTest::newRow("pmatrix is a curve") << u"pmatrix"_s << u"pmatrix"_s;
}

void TestAnswerBlocks::matrixBrackets()
{
    QFETCH(QString, kind);
    QFETCH(QString, sameAs);
    // arg() fills both %1 places, and the four backslashes stand for the two that end a matrix
    // row. Both matrices go into one answer, so index 0 is kind and index 1 is sameAs.
    const QString matrix = u"\\begin{%1}1&2\\\\3&4\\end{%1}"_s;
    QQuickItem *blocks =
        answer(u"$$"_s + matrix.arg(kind) + u"$$\n\n$$"_s + matrix.arg(sameAs) + u"$$"_s);
    QVERIFY(blocks);
    const QList<QQuickItem *> lefts = findItems(blocks, u"leftBracket"_s);
    const QList<QQuickItem *> rights = findItems(blocks, u"rightBracket"_s);
    QCOMPARE(lefts.size(), 2);
    // What each bracket paints, on a transparent image of its size.
    const auto drawn = [](QQuickItem *bracket) {
        QImage image(bracket->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Calling paint() directly leaves out the window's background and position, so only the
        // bracket's own shape is compared.
        static_cast<QQuickPaintedItem *>(bracket)->paint(&painter);
        return image;
    };
    QCOMPARE(drawn(lefts.at(0)), drawn(lefts.at(1)));
    QCOMPARE(drawn(rights.at(0)), drawn(rights.at(1)));
    QCOMPARE(findItems(blocks, u"matrixCell"_s).size(), 8);

    const QImage left = drawn(lefts.at(0));
    const int w = left.width(), h = left.height(), mid = h / 2;
    // With a width of 6 the middle column is 3, and a height above 20 keeps mid at least 10 rows
    // from either end.
    QVERIFY(w == 6 && h > 20);
    // More than half opaque counts as ink, so faint antialiasing at an edge is ignored.
    const auto ink = [&left](int x, int y) { return qAlpha(left.pixel(x, y)) > 128; };
    if (sameAs == u"vmatrix"_s) // a bar down the middle
        QVERIFY(ink(w / 2, mid) && !ink(0, mid) && !ink(w - 1, mid) && !ink(w / 2, 0));
    else if (sameAs == u"pmatrix"_s) // a curve bulging outwards, open at the corners
        QVERIFY((ink(1, mid) || ink(2, mid)) && !ink(0, mid) && !ink(w / 2, mid) &&
                !ink(1, 0) && !ink(1, h - 1));
    else // square corners: the outer edge and both arms
        QVERIFY(ink(0, mid) && ink(w / 2, 0) && ink(w / 2, h - 1) && !ink(w / 2, mid));
}

void TestAnswerBlocks::codeCardCopiesCode()
{
    // A keyword inside a string, another inside a comment, quotes and a line break: text that
    // colouring could alter before it is copied.
    const QString code = u"let s = \"return\" // if x\nprint(s)"_s;
    QQuickItem *blocks = answer(u"Intro\n```swift\n"_s + code + u"\n```\nAfter"_s);
    QVERIFY(blocks);
    QQuickItem *button = findItem(blocks, u"copyCodeButton"_s);
    QQuickItem *label = findItem(blocks, u"copyCodeLabel"_s);
    QCOMPARE(label->property("text").toString(), u"Copy"_s);
    QVERIFY(clickItem(button));
    QCOMPARE(QGuiApplication::clipboard()->text(), code);
    QCOMPARE(label->property("text").toString(), u"Copied"_s);
    QTRY_COMPARE_WITH_TIMEOUT(label->property("text").toString(), u"Copy"_s, 1700);

    // The code is coloured; the copy is not.
    const QString markup = findItem(blocks, u"codeText"_s)->property("text").toString();
    QVERIFY(markup.contains(u"color:"_s));
    QVERIFY(!QGuiApplication::clipboard()->text().contains(u"color:"_s));
}

void TestAnswerBlocks::codeCardLanguage_data()
{
    QTest::addColumn<QString>("fence");
    QTest::addColumn<QString>("pill");
    QTest::newRow("no language") << u"```\nx = 1\n```"_s << u"code"_s;
    QTest::newRow("lower-cased") << u"```Python\nx = 1\n```"_s << u"python"_s;
}

void TestAnswerBlocks::codeCardLanguage()
{
    QFETCH(QString, fence);
    QFETCH(QString, pill);
    QQuickItem *blocks = answer(fence);
    QVERIFY(blocks);
    QCOMPARE(findItem(blocks, u"languageText"_s)->property("text").toString(), pill);
}

void TestAnswerBlocks::diagramCardTitle()
{
    QQuickItem *blocks = answer(u"```flow\n[Client] ──▶ [Server]\n```"_s);
    QVERIFY(blocks);
    QCOMPARE(findItem(blocks, u"diagramTitle"_s)->property("text").toString(), u"FLOW"_s);
    QVERIFY(findItem(blocks, u"diagramText"_s)->property("text").toString().contains(u"▶"_s));
}

// The same answer streamed with and without reuse draws the same pixels.
void TestAnswerBlocks::drawingDoesNotDependOnReuse()
{
    QFile file(QStringLiteral(MERROW_TEST_ANSWERS_DIR "/every-block.md"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QQuickItem *blocks = nullptr;
    // Streams the whole text and returns the window's picture, or a null image if a step fails. It
    // ends with setIsStreaming(false) and not finishStream(), so the answer stays in the streaming
    // bubble and neither run adds to the history.
    const auto stream = [&](bool reuse) {
        m_state->startStream();
        if (!QQuickTest::qWaitForPolish(m_view)) return QImage();
        blocks = findItem(find(u"streamingBubble"_s), u"answerBlocks"_s);
        if (!blocks) return QImage();
        auto *model = blocks->property("blocks").value<AnswerBlockModel *>();
        if (!model) return QImage();
        model->setReusesBlocks(reuse);
        // Pieces of 23 characters can cut through words and markers, so blocks are seen half
        // finished; mid() shortens the last one.
        for (qsizetype at = 0; at < text.size(); at += 23)
            m_state->appendStreamChunk(text.mid(at, 23));
        m_state->setIsStreaming(false);
        if (!QQuickTest::qWaitForPolish(m_view)) return QImage();
        return m_view->grabWindow();
    };
    const QImage reused = stream(true);
    const QImage rebuilt = stream(false);
    // Two null images would compare equal, so failure is ruled out here.
    QVERIFY(!reused.isNull());
    QCOMPARE(blocks->property("blockCount").toInt(), 12); // every kind of block
    if (reused != rebuilt) {
        reused.save(u"/tmp/smoke/reused.png"_s);
        rebuilt.save(u"/tmp/smoke/rebuilt.png"_s);
    }
    QCOMPARE(reused, rebuilt);
    // The window is shared by all tests, so the model goes back to reusing blocks.
    blocks->property("blocks").value<AnswerBlockModel *>()->setReusesBlocks(true);
}

namespace {
// The paragraphs whose text views exist, by their first words.
QStringList shownParagraphs(QQuickItem *blocks)
{
    QStringList shown;
    for (QQuickItem *slot : findItems(blocks, u"textBlock"_s)) {
        // The first child of each slot is taken as its loader, whose item is null while the block
        // has no view.
        const QList<QQuickItem *> children = slot->childItems();
        auto *loader = children.isEmpty() ? nullptr : children.first();
        auto *view = loader ? loader->property("item").value<QQuickItem *>() : nullptr;
        // Takes two words, as in Paragraph 7, and the list is then searched for whole entries, so
        // Paragraph 79 does not pass for it.
        if (view) shown.append(view->property("text").toString().section(u' ', 0, 1));
    }
    return shown;
}
} // namespace

// A long answer keeps views only for the blocks near the visible part; scrolling back
// brings the others' views, in their places.
void TestAnswerBlocks::farBlocksGiveUpTheirViews()
{
    QStringList paragraphs;
    for (int i = 0; i < 80; ++i)
        paragraphs.append(u"Paragraph %1 says something long enough to wrap once or twice in "
                          "the bubble of the conversation view."_s.arg(i));
    const QString markdown = paragraphs.join(u"\n\n---\n"_s);
    QQuickItem *blocks = answer(markdown);
    QVERIFY(blocks);
    // 80 paragraphs with 79 rules between them.
    QCOMPARE(blocks->property("blockCount").toInt(), 159);
    // Views may be dropped some time after layout, hence the polling. The conversation follows its
    // end, so the last paragraph has a view and the first does not.
    QTRY_VERIFY(shownParagraphs(blocks).size() < 30);
    QVERIFY(shownParagraphs(blocks).contains(u"Paragraph 79"_s));
    QVERIFY(!shownParagraphs(blocks).contains(u"Paragraph 0"_s));

    QQuickItem *conversation = find(u"conversationScroll"_s);
    // The top of the content is at originY, which need not be 0.
    conversation->setProperty("contentY", conversation->property("originY"));
    QTRY_VERIFY(shownParagraphs(blocks).contains(u"Paragraph 0"_s));
    QTRY_VERIFY(!shownParagraphs(blocks).contains(u"Paragraph 79"_s));
}

void TestAnswerBlocks::streamedItemsKeepTheirViews_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("more");
    QTest::addColumn<QString>("rowName");
    // The first piece ends inside the third item, and the second completes it and adds a fourth,
    // so a changed row and a new one are both covered.
    QTest::newRow("list") << u"- one\n- two\n- thr"_s << u"ee\n- four"_s << u"listRow"_s;
    QTest::newRow("table") << u"| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |"_s
                           << u"\n| 7 | 8 |"_s
                           << u"tableBodyRow"_s;
}

// As a list or a table streams in, the items that came before keep their views: only
// the growing one changes, and new ones are added.
void TestAnswerBlocks::streamedItemsKeepTheirViews()
{
    QFETCH(QString, start);
    QFETCH(QString, more);
    QFETCH(QString, rowName);
    m_state->startStream();
    m_state->appendStreamChunk(start);
    QVERIFY(QQuickTest::qWaitForPolish(m_view));
    const QList<QQuickItem *> before = findItems(find(u"streamingBubble"_s), rowName);
    QCOMPARE(before.size(), 3);
    // A QPointer turns null when its item is destroyed, so a new item at the same address cannot
    // pass for the old one.
    QList<QPointer<QQuickItem>> kept;
    for (QQuickItem *row : before)
        kept.append(row);

    m_state->appendStreamChunk(more);
    QVERIFY(QQuickTest::qWaitForPolish(m_view));
    const QList<QQuickItem *> after = findItems(find(u"streamingBubble"_s), rowName);
    QCOMPARE(after.size(), 4);
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(after.at(i), kept.at(i).data());
}

QTEST_MAIN(TestAnswerBlocks)
#include "test_answer_blocks.moc"
