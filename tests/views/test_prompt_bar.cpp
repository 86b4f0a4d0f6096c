/*
 * Tests the prompt bar alone, as the root object of a small window: which text, image and
 * streaming state enable its buttons, and what it hands on when a question is sent. The tests set
 * the bar's inputText or the shared AppState, or send real clicks and keys, and then read QML
 * properties and count signals. init() makes warnings fail a test, and cleanup() resets the bar
 * and the state, so the tests can share one window.
 */
#include "../support/ViewTestHarness.h"
#include "ItemLookup.h"
#include "core/AppState.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

namespace {

// Encodes a real PNG of 8 by 6 blue pixels in memory, so the tests need no image file. QBuffer
// writes straight into the array it was given, which is therefore complete when save() returns.
QByteArray pngBytes()
{
    QImage image(QSize(8, 6), QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// What the bar and the store look like at the moment a question is handed on.
class SubmissionProbe : public QObject {
    Q_OBJECT
public:
    // Keeps both pointers without owning them; the bar and the state have to outlive the probe.
    SubmissionProbe(QQuickItem *bar, AppState *state) : m_bar(bar), m_state(state) {}
    QString prompt, imageBase64, fieldAtSubmit;
    // Starts with the wrong answer, so the check for a removed image cannot pass if record() was
    // never called.
    bool attachedAtSubmit = true;
    int submissions = 0;
public Q_SLOTS:
    // Connected directly in one thread, this runs while the signal is being emitted. What it reads
    // is therefore the state at that moment, which a QSignalSpy, holding just the arguments, could
    // not tell afterwards.
    void record(const QString &p, const QString &image)
    {
        ++submissions;
        prompt = p;
        imageBase64 = image;
        fieldAtSubmit = m_bar->property("inputText").toString();
        attachedAtSubmit = m_state->hasAttachedImage();
    }

private:
    QQuickItem *m_bar;
    AppState *m_state;
};

class TestPromptBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void placeholderFollowsHistory();
    void sendEnabled_data();
    void sendEnabled();
    void clearButtonShowsForAnyText();
    void enterSubmitsAndClearsAtOnce();
    void enterWithOnlySpacesDoesNothing();
    void imageAloneIsSent();
    void stopGlyphAsksToStop();
    void voiceAndAttachIcons();
    void pickedFileIsAttachedAsItIs_data();
    void pickedFileIsAttachedAsItIs();

private:
    QQuickItem *bar() const { return m_view->rootObject(); }
    QQuickItem *find(const QString &name) const { return findItem(bar(), name); }
    void typeIntoField(const QString &text);

    ViewTestHarness m_harness;
    QQuickView *m_view = nullptr;
    AppState *m_state = nullptr;
};

void TestPromptBar::initTestCase()
{
    m_view = m_harness.show(u"QuickPromptBarView"_s, {420, 40});
    QVERIFY(m_view);
    m_state = AppState::shared();
}

// The pattern matches any text, so every warning logged during a test fails it, QML binding errors
// included. Qt Test drops the setting when a test function ends, which is why it is made again
// here and not once in initTestCase().
void TestPromptBar::init()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

// Runs after each test and each data row, failed ones too, so that no text, stream or listening
// flag reaches the next.
void TestPromptBar::cleanup()
{
    bar()->setProperty("inputText", QString());
    m_state->setIsStreaming(false);
    m_state->setIsVoiceListening(false);
    m_state->clearAllLocalOnly();
}

// Real key events into the focused field.
void TestPromptBar::typeIntoField(const QString &text)
{
    QVERIFY(clickItem(find(u"promptField"_s)));
    // Key events go to the item with the focus, so typing has to wait for it.
    QTRY_VERIFY(find(u"promptField"_s)->hasActiveFocus());
    // Each character is sent as a single char, which limits the text to Latin-1.
    for (QChar c : text)
        QTest::keyClick(m_view, c.toLatin1());
}

void TestPromptBar::placeholderFollowsHistory()
{
    QQuickItem *field = find(u"promptField"_s);
    QCOMPARE(field->property("placeholderText").toString(),
             u"Ask a question or drop a screenshot..."_s);
    // One message in the history is enough to change the placeholder, and clearAll() brings the
    // first one back.
    m_state->appendMessage(ChatMessage(u"user"_s, u"first"_s));
    QCOMPARE(field->property("placeholderText").toString(), u"Ask a follow-up in this chat..."_s);
    m_state->clearAll();
    QCOMPARE(field->property("placeholderText").toString(),
             u"Ask a question or drop a screenshot..."_s);
}

void TestPromptBar::sendEnabled_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("attached");
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << QString() << false << false << false;
    // Spaces alone count as empty, while the next row shows that spaces around a word do no harm.
    QTest::newRow("only spaces") << u"   "_s << false << false << false;
    QTest::newRow("text") << u" why? "_s << false << false << true;
    QTest::newRow("image alone") << QString() << true << false << true;
    // While an answer streams the button means stop, so it has to work with an empty field.
    QTest::newRow("streaming, empty") << QString() << false << true << true;
}

void TestPromptBar::sendEnabled()
{
    QFETCH(QString, text);
    QFETCH(bool, attached);
    QFETCH(bool, streaming);
    QFETCH(bool, enabled);
    bar()->setProperty("inputText", text);
    if (attached) m_state->setAttachedImage(pngBytes());
    m_state->setIsStreaming(streaming);
    QCOMPARE(find(u"sendButton"_s)->isEnabled(), enabled);
    QCOMPARE(find(u"sendButton"_s)->property("symbol").toString(),
             streaming ? u"stop.fill"_s : u"arrow.up.circle.fill"_s);
}

void TestPromptBar::clearButtonShowsForAnyText()
{
    QQuickItem *clear = find(u"clearInputButton"_s);
    QVERIFY(!clear->isVisible());
    // A single space shows the clear button, although the same text could not be sent.
    typeIntoField(u" "_s);
    QVERIFY(clear->isVisible());
    QVERIFY(clickItem(clear));
    QCOMPARE(bar()->property("inputText").toString(), QString());
    QVERIFY(!clear->isVisible());
}

void TestPromptBar::enterSubmitsAndClearsAtOnce()
{
    m_state->setAttachedImage(pngBytes());
    // Read before the question is sent, because sending removes the image from the state.
    const QString base64 = m_state->attachedImageBase64Text();
    SubmissionProbe probe(bar(), m_state);
    // The signal is declared in QML and has no C++ member to point to, so it is connected by its
    // signature as a string.
    connect(bar(), SIGNAL(questionSubmitted(QString, QString)), &probe,
            SLOT(record(QString, QString)));

    // The spaces at both ends are there to show that the prompt is handed on trimmed, with the
    // inner ones kept.
    typeIntoField(u"  What is a B-tree?  "_s);
    QTest::keyClick(m_view, Qt::Key_Return);
    QCOMPARE(probe.submissions, 1);
    QCOMPARE(probe.prompt, u"What is a B-tree?"_s);
    QCOMPARE(probe.imageBase64, base64);
    // Cleared before the question is handed on.
    QCOMPARE(probe.fieldAtSubmit, QString());
    QVERIFY(!probe.attachedAtSubmit);
    QVERIFY(!find(u"clearInputButton"_s)->isVisible());
}

void TestPromptBar::enterWithOnlySpacesDoesNothing()
{
    QSignalSpy submitted(bar(), SIGNAL(questionSubmitted(QString, QString)));
    typeIntoField(u"   "_s);
    QTest::keyClick(m_view, Qt::Key_Return);
    QCOMPARE(submitted.count(), 0);
    // A refused submission leaves the field as it was typed, spaces included.
    QCOMPARE(bar()->property("inputText").toString(), u"   "_s);
}

void TestPromptBar::imageAloneIsSent()
{
    m_state->setAttachedImage(pngBytes());
    QSignalSpy submitted(bar(), SIGNAL(questionSubmitted(QString, QString)));
    QVERIFY(clickItem(find(u"sendButton"_s)));
    QCOMPARE(submitted.count(), 1);
    // The first argument is the prompt, empty here, and the second the image as base64.
    QCOMPARE(submitted.first().at(0).toString(), QString());
    QVERIFY(!submitted.first().at(1).toString().isEmpty());
    QVERIFY(!m_state->hasAttachedImage());
    QCOMPARE(find(u"attachButton"_s)->property("symbol").toString(), u"photo.badge.plus"_s);
}

void TestPromptBar::stopGlyphAsksToStop()
{
    QSignalSpy submitted(bar(), SIGNAL(questionSubmitted(QString, QString)));
    QSignalSpy stops(bar(), SIGNAL(stopRequested()));
    m_state->startStream();
    // The same button that sends a question must now emit stopRequested and no submission.
    QVERIFY(clickItem(find(u"sendButton"_s)));
    QCOMPARE(stops.count(), 1);
    QCOMPARE(submitted.count(), 0);

    // Enter still sends a second question while the answer streams.
    typeIntoField(u"and another"_s);
    QTest::keyClick(m_view, Qt::Key_Return);
    // The spy has been counting since before the stop click, so a count of 1 also confirms that
    // the click sent nothing.
    QCOMPARE(submitted.count(), 1);
}

void TestPromptBar::voiceAndAttachIcons()
{
    QSignalSpy starts(m_state, &AppState::voiceListeningStartRequested);
    QQuickItem *voice = find(u"voiceButton"_s);
    QCOMPARE(voice->property("symbol").toString(), u"mic.fill"_s);
    QVERIFY(clickItem(voice));
    // The click only asks for listening to start. The icon follows the state's flag, which the
    // test therefore sets itself.
    QCOMPARE(starts.count(), 1);
    m_state->setIsVoiceListening(true);
    QCOMPARE(voice->property("symbol").toString(), u"waveform.badge.mic"_s);

    QQuickItem *attach = find(u"attachButton"_s);
    QCOMPARE(attach->property("symbol").toString(), u"photo.badge.plus"_s);
    m_state->setAttachedImage(pngBytes());
    QCOMPARE(attach->property("symbol").toString(), u"photo.fill"_s);
}

void TestPromptBar::pickedFileIsAttachedAsItIs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("attached");
    QTest::newRow("PNG") << pngBytes() << true;
    // Both rows are saved as picked.png, so the content of the file and not its name decides
    // whether it is attached.
    QTest::newRow("not an image") << QByteArray("plain words\n") << false;
}

// The attach button opens the picker, dark like the HUD, on a folder's images; the image
// chosen there goes out with its own bytes.
void TestPromptBar::pickedFileIsAttachedAsItIs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, attached);
    QTemporaryDir dir;
    QFile file(dir.filePath(u"picked.png"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the bytes to disk before the picker reads the file.
    file.close();
    QVERIFY(QDir(dir.path()).mkdir(u"older"_s));
    const QSize barSize = m_view->size();
    m_view->resize(440, 560); // room for the picker over the bar

    QVERIFY(clickItem(find(u"attachButton"_s)));
    // The picker is reached through the loader's item, which is null as long as nothing is loaded.
    auto *loader = bar()->findChild<QQuickItem *>(u"imagePicker"_s);
    QObject *picker = loader ? loader->property("item").value<QObject *>() : nullptr;
    QVERIFY(picker);
    QTRY_VERIFY(picker->property("opened").toBool());
    QQuickItem *overlay = m_view->contentItem();
    const QColor background =
        findItem(overlay, u"pickerBackground"_s)->property("color").value<QColor>();
    // Lightness runs from 0 for black to 1 for white, so below 0.3 is dark.
    QVERIFY(background.lightnessF() < 0.3);

    picker->setProperty("folder", QUrl::fromLocalFile(dir.path()));
    // The entry of this folder, not one of the previous listing that is going away.
    const auto entry = [&] {
        // Looked up afresh on each call, because the entries are replaced when the folder changes
        // and an old pointer could dangle.
        QQuickItem *item = findItem(overlay, u"pickerEntry_picked.png"_s);
        return item && item->property("fileUrl").toUrl() == QUrl::fromLocalFile(file.fileName())
                   ? item
                   : nullptr;
    };
    QTRY_VERIFY(entry());
    // The click needs the entry's final position, which is settled only after the layout is
    // polished.
    QVERIFY(QQuickTest::qWaitForPolish(m_view));
    QVERIFY(findItem(overlay, u"pickerEntry_older"_s)); // folders are listed too
    QVERIFY(clickItem(entry()));
    QVERIFY(clickItem(findItem(overlay, u"pickerAttachButton"_s)));
    // The picker closes in both rows, also when the chosen file turns out not to be an image.
    QTRY_VERIFY(!picker->property("visible").toBool());
    m_view->resize(barSize);
    QCOMPARE(m_state->hasAttachedImage(), attached);
    if (attached)
        QCOMPARE(m_state->attachedImageBase64Text(), QString::fromLatin1(bytes.toBase64()));
}

QTEST_MAIN(TestPromptBar)
#include "test_prompt_bar.moc"
