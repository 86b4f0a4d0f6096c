/*
 * Checks that answer content scrolled off the top is not painted over the part of the panel above
 * the conversation. A picture of that strip is taken with an empty history and serves as the
 * reference; it is compared again after a long answer and a hide and show, and once more after the
 * history is cleared.
 */
#include "../support/ViewTestHarness.h"
#include "ItemLookup.h"
#include "core/AppState.h"
#include "core/ChatMessage.h"

#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

// The conversation draws only inside its viewport, on the software scene graph the HUD
// uses, whatever was scrolled out of view and however often the panel was hidden.
class TestConversationClipping : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void nothingDrawsAboveTheViewport();

private:
    QQuickItem *find(const QString &name) const { return findItem(m_view->rootObject(), name); }
    // The panel from its top to the conversation's top edge, as drawn now.
    QImage aboveViewport() const;

    ViewTestHarness m_harness;
    QQuickView *m_view = nullptr;
    AppState *m_state = nullptr;
};

void TestConversationClipping::initTestCase()
{
    // Has to come before the harness makes its window, since Qt Quick picks its graphics API once
    // for the process.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    m_view = m_harness.show(u"OverlayView"_s, {480, 620});
    QVERIFY(m_view);
    m_state = AppState::shared();
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

QImage TestConversationClipping::aboveViewport() const
{
    if (!QQuickTest::qWaitForPolish(m_view)) return {};
    QQuickItem *scroll = find(u"conversationScroll"_s);
    if (!scroll) return {};
    // Rounded down, so a row of pixels shared with the viewport is left out. A null image means
    // the layout did not settle or the item was not there.
    const int top = qFloor(scroll->mapToScene(QPointF(0, 0)).y());
    return m_view->grabWindow().copy(0, 0, m_view->width(), top);
}

void TestConversationClipping::nothingDrawsAboveTheViewport()
{
    const QImage empty = aboveViewport();
    QVERIFY(!empty.isNull());

    QStringList paragraphs;
    for (int i = 0; i < 7; ++i)
        paragraphs.append(u"Line %1 of an answer that is long enough to push what came "
                          "before it out of the conversation's view."_s.arg(i));
    m_state->appendMessage(ChatMessage(u"user"_s, u"What is an identity matrix?"_s));
    m_state->appendMessage(
        ChatMessage(u"assistant"_s,
                    u"$$M = \\begin{bmatrix} 1 & 0 \\\\ 0 & 1 \\end{bmatrix} \\cdot "
                    "\\begin{pmatrix} k_1 \\\\ k_2 \\end{pmatrix}$$\n\n"_s
                        + paragraphs.join(u"\n\n"_s)));

    QQuickItem *scroll = find(u"conversationScroll"_s);
    const qreal viewportTop = scroll->mapToScene(QPointF(0, 0)).y();
    // The question's bubble and the matrix's brackets are shapes; both are out of view.
    for (const QString &shape : {u"questionFill"_s, u"leftBracket"_s}) {
        QTRY_VERIFY2(find(shape), qPrintable(shape));
        QQuickItem *item = find(shape);
        // The item's bottom edge lies above the viewport, so it is wholly out of view; otherwise
        // the comparison below would prove nothing.
        QVERIFY2(item->mapToScene(QPointF(0, item->height())).y() < viewportTop,
                 qPrintable(shape));
    }

    // Hiding and showing makes the window draw again with the shapes already scrolled away.
    m_view->hide();
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    const QImage afterShow = aboveViewport();
    if (afterShow != empty) afterShow.save(u"/tmp/conversation-clipping.png"_s);
    QCOMPARE(afterShow, empty);

    m_state->clearAllLocalOnly();
    QCOMPARE(aboveViewport(), empty);
}

QTEST_MAIN(TestConversationClipping)
#include "test_conversation_clipping.moc"
