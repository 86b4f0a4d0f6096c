// The whole road of a typed question on a real X server: the HUD of this process, the real
// merrow-server executable on loopback, and a fake provider behind it that streams an
// answer holding every kind of block. The question is typed with real key events
// (xdotool); the answer must end up in the history and on screen. Screenshots taken
// during and after streaming are left in MERROW_E2E_SHOTS_DIR.
#include "../views/ItemLookup.h"
#include "FakeUpstream.h"
#include "core/AppDelegate.h"
#include "core/AppState.h"
#include "platform/Permissions.h"
#include "platform/WindowSystem.h"
#include "windows/DesktopWindows.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

namespace {

const QString kQuestion = u"How does a B-tree lookup work?"_s;

QString everyBlockAnswer()
{
    QFile file(QStringLiteral(MERROW_TEST_ANSWERS_DIR "/every-block.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The answer in pieces of a few characters, as a provider streams tokens.
std::vector<std::string> pieces(const QString &text, qsizetype length)
{
    std::vector<std::string> list;
    for (qsizetype at = 0; at < text.size(); at += length)
        list.push_back(text.mid(at, length).toStdString());
    return list;
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

class TestTypedQuestion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void typedQuestionStreamsEveryBlock();
    void stopGlyphEndsTheAnswer();

private:
    QPoint onScreen(QQuickItem *item) const;
    void click(QQuickItem *item);
    void typeQuestion(const QString &question);
    void screenshot(const QString &name);
    QQuickView *hud() const { return m_windows->hud()->window(); }

    QTemporaryDir m_config;
    QTemporaryDir m_serverData;
    FakeUpstream m_upstream;
    QProcess m_server;
    QProcess m_compositor;
    QQmlEngine *m_engine = nullptr;
    AbsentBackgroundService m_updates, m_relay, m_hotkeys;
    DesktopWindows *m_windows = nullptr;
    AppDelegate *m_delegate = nullptr;
};

void TestTypedQuestion::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == u"xcb"_s, "needs a real X server");
    const QString answer = everyBlockAnswer();
    QVERIFY(!answer.isEmpty());
    FakeAnswer streamed = FakeAnswer::streamOf(pieces(answer, 17));
    streamed.delayBetweenWrites = std::chrono::milliseconds(40);
    m_upstream.setAnswer(streamed);

    // The real backend, with the fake provider as its upstream.
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(QStringLiteral(MERROW_SERVER_BINARY),
                   {u"--port"_s, u"0"_s, u"--data-dir"_s, m_serverData.path(), u"--upstream"_s,
                    QString::fromStdString(m_upstream.baseUrl())});
    QVERIFY(m_server.waitForStarted());
    QString serverOutput;
    const QRegularExpression listening(u"Listening on (http://127\\.0\\.0\\.1:\\d+)"_s);
    QRegularExpressionMatch match;
    QTRY_VERIFY_WITH_TIMEOUT((serverOutput += QString::fromUtf8(m_server.readAll()),
                              (match = listening.match(serverOutput)).hasMatch()),
                             10000);

    // Translucent windows need a compositor to be drawn as glass.
    m_compositor.start(u"xcompmgr"_s, {});
    QVERIFY(m_compositor.waitForStarted());

    // A user who finished the setup guide, on this backend.
    QDir(m_config.path()).mkpath(u"MerrowAI"_s);
    QFile ini(m_config.filePath(u"MerrowAI/MerrowAI.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nMerrowAI_hasCompletedOnboarding=true\n[Config]\nbackendBaseURL=" +
              match.captured(1).toUtf8() + "\n");
    ini.close();
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());

    m_engine = new QQmlEngine(this);
    m_engine->addImportPath(u"qrc:/"_s);
    m_windows = new DesktopWindows(*AppState::shared(), m_engine, WindowSystem::platform(),
                                   Permissions::platform(), QGuiApplication::primaryScreen());
    m_delegate =
        new AppDelegate(*AppState::shared(), *m_windows, {m_updates, m_relay, m_hotkeys}, this);
    m_delegate->applicationDidFinishLaunching();
    QTRY_VERIFY(m_windows->hud() && hud()->isExposed());
    // Tall enough to show most of the answer at once.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    hud()->setGeometry(QRect(screen.right() - 540, 10, 520, 1040));
    QTRY_COMPARE(hud()->rootObject()->height(), 1040.0);
    QVERIFY(QQuickTest::qWaitForPolish(hud()));
}

void TestTypedQuestion::cleanupTestCase()
{
    delete m_delegate;
    delete m_windows;
    m_compositor.terminate();
    m_compositor.waitForFinished();
    m_server.terminate();
    m_server.waitForFinished();
}

QPoint TestTypedQuestion::onScreen(QQuickItem *item) const
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    return hud()->mapToGlobal(centre.toPoint());
}

void TestTypedQuestion::screenshot(const QString &name)
{
    QDir().mkpath(QStringLiteral(MERROW_E2E_SHOTS_DIR));
    const QRect frame = hud()->geometry();
    const QString path = QStringLiteral(MERROW_E2E_SHOTS_DIR "/") + name + u".png"_s;
    QVERIFY(
        run(u"import"_s,
            {u"-window"_s, u"root"_s, u"-crop"_s,
             u"%1x%2+%3+%4"_s.arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y()),
             path}));
    qInfo("screenshot: %s", qPrintable(path));
}

// A real pointer click through the X server.
void TestTypedQuestion::click(QQuickItem *item)
{
    const QPoint target = onScreen(item);
    QVERIFY(run(u"xdotool"_s, {u"mousemove"_s, QString::number(target.x()),
                               QString::number(target.y()), u"click"_s, u"1"_s}));
}

// A click into the prompt field, the question typed key by key, then Return.
void TestTypedQuestion::typeQuestion(const QString &question)
{
    QQuickItem *field = findItem(hud()->contentItem(), u"promptField"_s, true);
    QVERIFY(field);
    click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    QVERIFY(run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"15"_s, question}));
    QTRY_COMPARE(field->property("text").toString(), question);
    QVERIFY(run(u"xdotool"_s, {u"key"_s, u"Return"_s}));
}

void TestTypedQuestion::typedQuestionStreamsEveryBlock()
{
    AppState *state = AppState::shared();
    QQuickItem *root = hud()->contentItem();
    QQuickItem *field = findItem(root, u"promptField"_s, true);
    QVERIFY(field);

    typeQuestion(kQuestion);

    // Cleared at once; the answer streams in.
    QTRY_COMPARE(field->property("text").toString(), QString());
    QTRY_VERIFY(state->isStreaming());
    QTRY_VERIFY_WITH_TIMEOUT(state->currentStreamingResponse().size() > 700, 15000);
    QVERIFY(state->isStreaming());
    QTest::qWait(100); // let the compositor show the frame
    screenshot(u"streaming"_s);

    const QString answer = everyBlockAnswer();
    QTRY_VERIFY_WITH_TIMEOUT(!state->isStreaming(), 20000);
    QTRY_COMPARE(state->messageHistory().size(), 2);
    QCOMPARE(state->messageHistory().at(0).role, u"user"_s);
    QCOMPARE(state->messageHistory().at(0).content, kQuestion);
    QCOMPARE(state->messageHistory().at(1).role, u"assistant"_s);
    QCOMPARE(state->messageHistory().at(1).content, answer);
    QCOMPARE(QString::fromStdString(m_upstream.received().at(0).body.dump()).contains(kQuestion),
             true);

    // On screen: one view of every kind of block, in the answer's bubble.
    QQuickItem *blocks = nullptr;
    QTRY_VERIFY((blocks = findItem(root, u"answerBlocks"_s, true)));
    QTRY_COMPARE(blocks->property("blockCount").toInt(), 12);
    for (const QString &kind :
         {u"calloutBlock"_s, u"headingBlock"_s, u"listBlock"_s, u"tableBlock"_s, u"codeBlock"_s,
          u"diagramBlock"_s, u"textBlock"_s, u"mathBlock"_s, u"dividerBlock"_s})
        QVERIFY2(!findItems(blocks, kind).isEmpty(), qPrintable(kind));
    QCOMPARE(findItems(blocks, u"matrixCell"_s).size(), 6);
    QTRY_VERIFY(findItem(root, u"copyAnswerButton"_s, true));
    QTest::qWait(200);
    screenshot(u"finished-end"_s);

    // The top of the answer, scrolled back by the user.
    QQuickItem *conversation = findItem(root, u"conversationScroll"_s, true);
    conversation->setProperty("contentY", conversation->property("originY"));
    QTest::qWait(300);
    screenshot(u"finished-top"_s);
}

// The stop glyph ends the answer in progress; what has arrived stays in the history.
void TestTypedQuestion::stopGlyphEndsTheAnswer()
{
    AppState *state = AppState::shared();
    state->clearAll();
    const QString answer = everyBlockAnswer();
    FakeAnswer slow = FakeAnswer::streamOf(pieces(answer, 17));
    slow.delayBetweenWrites = std::chrono::milliseconds(150);
    m_upstream.setAnswer(slow);

    typeQuestion(u"Explain it slowly"_s);
    QTRY_VERIFY_WITH_TIMEOUT(state->currentStreamingResponse().size() > 100, 15000);
    QQuickItem *send = findItem(hud()->contentItem(), u"sendButton"_s, true);
    QCOMPARE(send->property("symbol").toString(), u"stop.fill"_s);
    click(send);

    QTRY_VERIFY(!state->isStreaming());
    QTRY_COMPARE(state->messageHistory().size(), 2);
    const QString kept = state->messageHistory().at(1).content;
    QVERIFY(!kept.isEmpty());
    QVERIFY(kept.size() < answer.size());
    QVERIFY(answer.startsWith(kept));
    QTest::qWait(600); // the provider would have sent more by now
    QCOMPARE(state->messageHistory().size(), 2);
    QCOMPARE(state->messageHistory().at(1).content, kept);
    QCOMPARE(state->currentStreamingResponse(), QString());
    QCOMPARE(send->property("symbol").toString(), u"arrow.up.circle.fill"_s);
    screenshot(u"stopped"_s);
}

QTEST_MAIN(TestTypedQuestion)
#include "test_typed_question.moc"
