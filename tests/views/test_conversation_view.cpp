#include "../support/ViewTestHarness.h"
#include "ItemLookup.h"
#include "core/AppState.h"

#include <QBuffer>
#include <functional>
#include <QFile>
#include <QPointer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQmlProperty>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

namespace {

QByteArray pngBytes(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString answerFile(const char *path)
{
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The conversation view on the real store: what shows for each state of the history and
// the answer in progress.
class TestConversationView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void emptyStateAndFooter();
    void thinkingRowThenCopyRow();
    void copyPutsRawMarkdown();
    void failureDrawsAsError();
    void fontSizeClamps_data();
    void fontSizeClamps();
    void phoneInputBox();
    void attachmentBoxCloses();
    void userBubbleImage_data();
    void userBubbleImage();
    void scrollsToEndOnEveryChange();
    void scrollBarOnceLongerThanTheView();
    void finishedAnswerKeepsItsView_data();
    void finishedAnswerKeepsItsView();
    void nearBlocksDrawAsEveryBlock_data();
    void nearBlocksDrawAsEveryBlock();

private:
    QQuickItem *find(const QString &name) const { return findItem(m_view->rootObject(), name); }
    // Whether the item is there and visible, once the list has laid out its rows.
    bool shows(const QString &name) const
    {
        if (!QQuickTest::qWaitForPolish(m_view)) return false;
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    QQuickItem *streamingBubble() const
    {
        return QQuickTest::qWaitForPolish(m_view) ? find(u"streamingBubble"_s) : nullptr;
    }
    QQuickItem *childNamed(QQuickItem *within, const QString &name) const
    {
        return findItem(within, name);
    }
    // Every item that draws in the conversation's viewport: its type, the part of it
    // inside the viewport, and its text if it has one; once the layouts have settled.
    QStringList drawnInConversation() const;
    // The same, once it no longer changes.
    QStringList settledDrawing() const;

    ViewTestHarness m_harness;
    QQuickView *m_view = nullptr;
    AppState *m_state = nullptr;
};

QStringList TestConversationView::drawnInConversation() const
{
    QStringList drawn;
    if (!QQuickTest::qWaitForPolish(m_view)) return drawn;
    QQuickItem *scroll = find(u"conversationScroll"_s);
    const QRectF viewport = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
    const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible() || item->opacity() == 0) return;
        const QRectF shown = item->mapRectToScene(item->boundingRect()).intersected(viewport);
        if (item->flags().testFlag(QQuickItem::ItemHasContents) && !shown.isEmpty())
            drawn.append(u"%1 %2,%3 %4x%5 %6"_s.arg(QString::fromLatin1(item->metaObject()->className()))
                             .arg(shown.x(), 0, 'f', 2).arg(shown.y(), 0, 'f', 2)
                             .arg(shown.width(), 0, 'f', 2).arg(shown.height(), 0, 'f', 2)
                             .arg(item->property("text").toString()));
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children)
            visit(child);
    };
    visit(scroll);
    return drawn;
}

QStringList TestConversationView::settledDrawing() const
{
    QStringList drawn = drawnInConversation();
    for (int look = 0; look < 40; ++look) {
        QTest::qWait(25);
        QStringList again = drawnInConversation();
        if (again == drawn) break;
        drawn = std::move(again);
    }
    return drawn;
}

void TestConversationView::initTestCase()
{
    m_view = m_harness.show(u"AIResponseStreamView"_s, {440, 500});
    QVERIFY(m_view);
    m_state = AppState::shared();
}

void TestConversationView::init()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void TestConversationView::cleanup()
{
    m_state->setIsStreaming(false);
    m_state->clearAllLocalOnly();
}

void TestConversationView::emptyStateAndFooter()
{
    QVERIFY(shows(u"emptyState"_s));
    QVERIFY(!shows(u"footer"_s));
    QVERIFY(!shows(u"streamingBubble"_s));

    // A question sent, nothing arrived yet: history, then the answer with only the
    // thinking row; the footer counts the history only.
    m_state->appendMessage(ChatMessage(u"user"_s, u"What is a process?"_s));
    m_state->startStream();
    QVERIFY(!shows(u"emptyState"_s));
    QVERIFY(shows(u"footer"_s));
    QVERIFY(shows(u"streamingBubble"_s));
    QCOMPARE(find(u"messageCount"_s)->property("text").toString(), u"1 msgs"_s);

    m_state->appendMessage(ChatMessage(u"assistant"_s, u"An answer"_s));
    m_state->appendMessage(ChatMessage(u"user"_s, u"And a thread?"_s));
    m_state->appendStreamChunk(u"A thread"_s);
    QCOMPARE(find(u"messageCount"_s)->property("text").toString(), u"3 msgs"_s);

    // Streaming text alone (no history) shows the footer too.
    m_state->clearAllLocalOnly();
    m_state->appendStreamChunk(u"left over"_s);
    m_state->setIsStreaming(false);
    QVERIFY(shows(u"footer"_s));
    QCOMPARE(find(u"messageCount"_s)->property("text").toString(), u"0 msgs"_s);
    m_state->setCurrentStreamingResponse(QString());
    QVERIFY(shows(u"emptyState"_s));
    QVERIFY(!shows(u"footer"_s));
}

void TestConversationView::thinkingRowThenCopyRow()
{
    m_state->startStream();
    QQuickItem *bubble = streamingBubble();
    QVERIFY(bubble);
    QVERIFY(childNamed(bubble, u"thinkingRow"_s)->isVisible());
    QVERIFY(!childNamed(bubble, u"copyAnswerButton"_s)->isVisible());

    m_state->appendStreamChunk(u"> **Direct Answer:** yes"_s);
    QVERIFY(childNamed(bubble, u"thinkingRow"_s)->isVisible());
    QVERIFY(!childNamed(bubble, u"copyAnswerButton"_s)->isVisible());

    // Finished but not yet moved into the history: no thinking row, the copy row.
    m_state->setIsStreaming(false);
    QVERIFY(!childNamed(bubble, u"thinkingRow"_s)->isVisible());
    QVERIFY(childNamed(bubble, u"copyAnswerButton"_s)->isVisible());

    m_state->startStream();
    m_state->appendStreamChunk(u"done"_s);
    m_state->finishStream();
    QVERIFY(!shows(u"streamingBubble"_s));
    QCOMPARE(find(u"messageCount"_s)->property("text").toString(), u"1 msgs"_s);
}

void TestConversationView::copyPutsRawMarkdown()
{
    const QString markdown = u"> **Key:** $x^2$\n\n```swift\nlet a = 1\n```"_s;
    m_state->appendMessage(ChatMessage(u"assistant"_s, markdown));
    QQuickItem *button = nullptr;
    QTRY_VERIFY((button = findItem(m_view->rootObject(), u"copyAnswerButton"_s, true)));
    QQuickItem *label = childNamed(button, u"copyAnswerLabel"_s);
    QCOMPARE(label->property("text").toString(), u"Copy"_s);

    QVERIFY(clickItem(button));
    QCOMPARE(QGuiApplication::clipboard()->text(), markdown);
    QCOMPARE(label->property("text").toString(), u"Copied"_s);
    QTest::qWait(600);
    QVERIFY(clickItem(button)); // copies again; the first reset still fires on time
    QCOMPARE(QGuiApplication::clipboard()->text(), markdown);
    QTRY_COMPARE_WITH_TIMEOUT(label->property("text").toString(), u"Copy"_s, 1200);
}

// A failed request: the part that arrived stays an answer, the failure in its place is a
// red callout with nothing to copy.
void TestConversationView::failureDrawsAsError()
{
    m_state->startStream();
    m_state->appendStreamChunk(u"Half an"_s);
    m_state->finishStream();
    m_state->setCurrentStreamingResponse(u"Error: Invalid server response"_s);
    QQuickItem *bubble = streamingBubble();
    QVERIFY(bubble);
    QQuickItem *error = childNamed(bubble, u"errorBox"_s);
    QVERIFY(error->isVisible());
    QCOMPARE(childNamed(error, u"calloutText"_s)->property("text").toString(),
             u"Error: Invalid server response"_s);
    QCOMPARE(error->property("border").value<QObject *>()->property("color").value<QColor>().rgb(),
             QColor(u"#ff453a"_s).rgb());
    QVERIFY(!childNamed(bubble, u"answerBlocks"_s)->isVisible());
    QVERIFY(!childNamed(bubble, u"copyAnswerButton"_s)->isVisible());

    // The next answer streams as an answer, whatever its first word.
    m_state->startStream();
    m_state->appendStreamChunk(u"Error: handling comes first"_s);
    bubble = streamingBubble();
    QVERIFY(!childNamed(bubble, u"errorBox"_s)->isVisible());
    QVERIFY(childNamed(bubble, u"answerBlocks"_s)->isVisible());
}

void TestConversationView::fontSizeClamps_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<double>>("sizes");
    QTest::newRow("smaller") << u"fontSmallerButton"_s << QList<double>{11.5, 10.5, 10, 10};
    QTest::newRow("larger") << u"fontLargerButton"_s
                            << QList<double>{13.5, 14.5, 15.5, 16.5, 17.5, 18.5, 19.5, 20, 20};
}

void TestConversationView::fontSizeClamps()
{
    QFETCH(QString, button);
    QFETCH(QList<double>, sizes);
    QQuickItem *root = m_view->rootObject();
    root->setProperty("fontSize", 12.5);
    m_state->appendMessage(ChatMessage(u"user"_s, u"q"_s));
    QTRY_VERIFY(find(button)->isVisible());
    for (double expected : sizes) {
        QVERIFY(clickItem(find(button)));
        QCOMPARE(root->property("fontSize").toDouble(), expected);
    }
}

void TestConversationView::phoneInputBox()
{
    QVERIFY(!shows(u"phoneInputBox"_s));
    m_state->setLiveRemoteTyping(u"typing on the phone"_s);
    QVERIFY(shows(u"phoneInputBox"_s));
    QCOMPARE(find(u"phoneInputText"_s)->property("text").toString(), u"typing on the phone"_s);
    m_state->setLiveRemoteTyping(QString());
    QVERIFY(!shows(u"phoneInputBox"_s));
}

void TestConversationView::attachmentBoxCloses()
{
    QVERIFY(!shows(u"attachmentBox"_s));
    m_state->setAttachedImage(pngBytes({40, 30}, Qt::red));
    QVERIFY(shows(u"attachmentBox"_s));
    QCOMPARE(find(u"attachmentThumbnail"_s)->property("imageSize").toSize(), QSize(40, 30));
    QVERIFY(clickItem(find(u"clearAttachmentButton"_s)));
    QVERIFY(!m_state->hasAttachedImage());
    QVERIFY(!shows(u"attachmentBox"_s));
}

void TestConversationView::userBubbleImage_data()
{
    QTest::addColumn<QString>("imageBase64");
    QTest::addColumn<QSizeF>("shownSize");
    const QString base64 = QString::fromLatin1(pngBytes({360, 110}, Qt::green).toBase64());
    QTest::newRow("data URL") << u"data:image/jpeg;base64,"_s + base64 << QSizeF(180, 55);
    QTest::newRow("line breaks in the Base64")
        << base64.left(20) + u"\n"_s + base64.mid(20) << QSizeF(180, 55);
    QTest::newRow("not an image") << u"data:image/png;base64,bm90IGFuIGltYWdl"_s << QSizeF();
    QTest::newRow("none") << QString() << QSizeF();
}

void TestConversationView::userBubbleImage()
{
    QFETCH(QString, imageBase64);
    QFETCH(QSizeF, shownSize);
    m_state->appendMessage(
        ChatMessage(u"user"_s, u"What is this?"_s,
                    imageBase64.isNull() ? std::nullopt : std::optional(imageBase64)));
    QQuickItem *image = nullptr;
    QTRY_VERIFY((image = find(u"questionImage"_s)));
    QCOMPARE(image->isVisible(), !shownSize.isEmpty());
    if (!shownSize.isEmpty()) QCOMPARE(image->size(), shownSize);
    QCOMPARE(find(u"questionText"_s)->property("text").toString(), u"What is this?"_s);
}

void TestConversationView::scrollsToEndOnEveryChange()
{
    QQuickItem *scroll = find(u"conversationScroll"_s);
    QQuickItem *marker = find(u"bottomID"_s);
    const auto markerAtBottom = [&] {
        const QPointF bottom = marker->mapToItem(scroll, QPointF(0, marker->height()));
        return qAbs(bottom.y() - scroll->height()) < 1.0;
    };
    for (int i = 0; i < 12; ++i)
        m_state->appendMessage(ChatMessage(i % 2 ? u"assistant"_s : u"user"_s,
                                           u"Message number %1 with some text"_s.arg(i)));
    QTRY_VERIFY(markerAtBottom());

    // The user scrolls back; the next streamed piece brings the end back into view.
    scroll->setProperty("contentY", 0);
    QVERIFY(!markerAtBottom());
    m_state->startStream();
    m_state->appendStreamChunk(u"A new answer\n\nwith two paragraphs"_s);
    QTRY_VERIFY(markerAtBottom());
}

// A conversation longer than the view has its scroll bar (made when it first outgrew the
// view), and the bar scrolls it.
void TestConversationView::scrollBarOnceLongerThanTheView()
{
    QQuickItem *scroll = find(u"conversationScroll"_s);
    const auto scrollBar = [scroll]() -> QQuickItem * {
        const QList<QQuickItem *> bars = findItemsWhere(scroll, [](QQuickItem *item) {
            return item->inherits("QQuickScrollBar");
        });
        return bars.isEmpty() ? nullptr : bars.first();
    };
    for (int i = 0; i < 12; ++i)
        m_state->appendMessage(ChatMessage(i % 2 ? u"assistant"_s : u"user"_s,
                                           u"Message number %1 with some text"_s.arg(i)));
    QTRY_VERIFY(scrollBar());
    QQuickItem *bar = scrollBar();
    QCOMPARE(bar->parentItem(), scroll);
    QTRY_VERIFY(bar->property("size").toReal() > 0 && bar->property("size").toReal() < 1.0);
    QVERIFY(bar->height() > 0);
    QVERIFY(bar->x() + bar->width() <= scroll->width());
    bar->setProperty("position", 0.0);
    QTRY_COMPARE(scroll->property("contentY").toReal(), scroll->property("originY").toReal());
}

void TestConversationView::finishedAnswerKeepsItsView_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("every block kind") << answerFile(MERROW_TEST_ANSWERS_DIR "/every-block.md");
    QTest::newRow("longer than the view, maths")
        << answerFile(MERROW_RENDER_ANSWERS_DIR "/maths.md").repeated(3);
    QTest::newRow("one line") << u"Yes."_s;
}

// The answer that has streamed moves into the history with the views it streamed into,
// and they draw what a history row made afresh from the same message draws: the same
// items with the same text at the same places in the viewport. (Not compared pixel for
// pixel: the conversation's scroll position differs by a fraction of a pixel, which moves
// glyphs' antialiasing.)
void TestConversationView::finishedAnswerKeepsItsView()
{
    QFETCH(QString, answer);
    QVERIFY(!answer.isEmpty());
    const QString question = u"Tell me everything"_s;
    m_state->appendMessage(ChatMessage(u"user"_s, question));
    m_state->startStream();
    for (qsizetype at = 0; at < answer.size(); at += 40)
        m_state->appendStreamChunk(answer.mid(at, 40));
    const QPointer<QQuickItem> bubble = streamingBubble();
    QVERIFY(bubble);
    const QPointer<QQuickItem> blocks = childNamed(bubble, u"answerBlocks"_s);

    m_state->finishStream();
    QVERIFY(!shows(u"streamingBubble"_s));
    QVERIFY(bubble && blocks);
    QVERIFY(!childNamed(bubble, u"thinkingRow"_s)->isVisible());
    QVERIFY(childNamed(bubble, u"copyAnswerButton"_s)->isVisible());
    QTest::qWait(50); // the blocks' views settle after the change
    const QStringList kept = drawnInConversation();
    QVERIFY(kept.size() > 3);

    m_state->clearAllLocalOnly();
    m_state->appendMessage(ChatMessage(u"user"_s, question));
    m_state->appendMessage(ChatMessage(u"assistant"_s, answer));
    QTRY_COMPARE_WITH_TIMEOUT(drawnInConversation(), kept, 2000);
    QVERIFY(!bubble);
}

void TestConversationView::nearBlocksDrawAsEveryBlock_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("every block kind, repeated")
        << answerFile(MERROW_TEST_ANSWERS_DIR "/every-block.md").repeated(4);
    QTest::newRow("viva") << answerFile(MERROW_RENDER_ANSWERS_DIR "/viva.md").repeated(3);
    QTest::newRow("coding") << answerFile(MERROW_RENDER_ANSWERS_DIR "/coding.md").repeated(3);
    QTest::newRow("maths") << answerFile(MERROW_RENDER_ANSWERS_DIR "/maths.md").repeated(3);
}

// A long answer has views only for the blocks near view; what they draw is what the
// answer draws with a view for every block, stacked one under the other.
void TestConversationView::nearBlocksDrawAsEveryBlock()
{
    QFETCH(QString, answer);
    QVERIFY(!answer.isEmpty());
    m_state->appendMessage(ChatMessage(u"user"_s, u"Tell me everything"_s));
    m_state->appendMessage(ChatMessage(u"assistant"_s, answer));
    const QStringList near = settledDrawing();
    QVERIFY(near.size() > 3);
    QQuickItem *blocks = find(u"answerBlocks"_s);
    QVERIFY(blocks);
    // The block views, and the repeater that makes them.
    const qsizetype shownNear = blocks->childItems().size();

    blocks->setProperty("viewportMargin", qInf());
    QTRY_VERIFY(blocks->childItems().size() > shownNear);
    QTRY_COMPARE_WITH_TIMEOUT(drawnInConversation(), near, 3000);
}

QTEST_MAIN(TestConversationView)
#include "test_conversation_view.moc"
