/*
 * Runs the body of the overlay card in one window shared by all test functions, and checks it
 * against the shared AppState in both directions: clicks must change the state, and state changes
 * must show in the items. Drags are built as Qt drag events and sent straight to the window, so no
 * real drag or pointer is involved. State and view properties outlast a test function, so
 * cleanup() puts them back after each one. A warning during a test function makes it fail, which
 * also catches QML binding errors.
 */
#include "../support/ViewTestHarness.h"
#include "ItemLookup.h"
#include "core/AIMode.h"
#include "core/AppState.h"

#include <QBuffer>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

namespace {

// Gives a small one-colour picture as encoded file bytes, so that a test can write them to disk
// and later compare what was attached byte for byte.
QByteArray imageBytes(const char *format, QColor colour)
{
    QImage image(QSize(12, 9), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// The HUD body: mode row, context editor, tabs, listening banner, and drops onto the card.
class TestOverlayBody : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void modeChips();
    void contextEditorWritesEveryKeystroke();
    void presetChipSelection();
    void modeChipsKeepTheirPlaces();
    void tabSwitch();
    void bodySelection();
    void listeningBanner();
    void drop_data();
    void drop();
    void dropInMemoryImageAsJpeg();
    void dragHoverShowsDropZone();
    void dropWorksWhileCollapsedOrInSettings();

private:
    QQuickItem *find(const QString &name) const { return findItem(m_view->rootObject(), name); }
    bool shows(const QString &name) const { return find(name)->isVisible(); }
    QString writeFile(const QString &name, const QByteArray &bytes);
    QPointF cardCentre() const;
    void dragEnter(QMimeData *mime);
    void dropOnCard(QMimeData *mime);

    ViewTestHarness m_harness;
    // One directory for the whole run. Files stay until the test object is destroyed, and writing
    // the same name again replaces the earlier file.
    QTemporaryDir m_files;
    QQuickView *m_view = nullptr;
    AppState *m_state = nullptr;
};

void TestOverlayBody::initTestCase()
{
    m_view = m_harness.show(u"OverlayView"_s, {480, 620});
    QVERIFY(m_view);
    m_state = AppState::shared();
}

void TestOverlayBody::init()
{
    // Qt forgets these patterns when a test function ends, so the call belongs here and not in
    // initTestCase().
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

// Runs after a failed function too, so a test that stops halfway does not leave its tab, settings
// page or collapsed card to the next one.
void TestOverlayBody::cleanup()
{
    m_state->clearAllLocalOnly();
    m_state->updateContext(QString());
    m_state->setSelectedTab(HUDTab::AiAssistant);
    m_state->setIsShowingSettings(false);
    m_state->setIsVoiceListening(false);
    m_state->setLiveVoiceTranscript(QString());
    m_view->rootObject()->setProperty("isCollapsed", false);
    m_view->rootObject()->setProperty("showContextBar", false);
}

QString TestOverlayBody::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_files.filePath(name);
    QFile file(path);
    // A failed open or a short write gives an empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

// Worked out at each call because the card can change size, for example when it is collapsed. The
// enter and the drop both use it.
QPointF TestOverlayBody::cardCentre() const
{
    QQuickItem *card = find(u"card"_s);
    return card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
}

void TestOverlayBody::dragEnter(QMimeData *mime)
{
    QDragEnterEvent enter(cardCentre().toPoint(), Qt::CopyAction, mime, Qt::LeftButton,
                          Qt::NoModifier);
    // sendEvent() returns after the event is handled, so hover effects can be checked right away.
    // The event does not own the mime data, which stays with the caller.
    QCoreApplication::sendEvent(m_view, &enter);
}

// A real drag that enters the card and drops at its centre.
void TestOverlayBody::dropOnCard(QMimeData *mime)
{
    // Qt Quick hands a drop to the items that accepted the enter before it, so a drop sent alone
    // would reach nothing.
    dragEnter(mime);
    QDropEvent drop(cardCentre(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view, &drop);
}

void TestOverlayBody::modeChips()
{
    // The title is the failure message, so a missing chip is named in the output.
    for (const QString &title : {u"Viva"_s, u"Code"_s, u"Exec"_s, u"Custom"_s})
        QVERIFY2(find(u"modeChip_"_s + title), qPrintable(title));
    QVERIFY(clickItem(find(u"modeChip_Code"_s)));
    // The chip titles and the mode names differ: "Code" selects AIMode::Coding.
    QCOMPARE(m_state->activeMode(), AIMode::Coding);
    QVERIFY(find(u"modeChip_Code"_s)->property("selected").toBool());
    QVERIFY(!find(u"modeChip_Viva"_s)->property("selected").toBool());
    QVERIFY(clickItem(find(u"modeChip_Viva"_s)));
    QCOMPARE(m_state->activeMode(), AIMode::Viva);
}

void TestOverlayBody::contextEditorWritesEveryKeystroke()
{
    QVERIFY(!shows(u"contextEditor"_s));
    QVERIFY(clickItem(find(u"contextButton"_s)));
    QVERIFY(shows(u"contextEditor"_s));
    QVERIFY(!shows(u"clearContextButton"_s));

    QQuickItem *field = find(u"contextField"_s);
    QVERIFY(clickItem(field));
    QTRY_VERIFY(field->hasActiveFocus());
    // Created after the click and the focus wait, so it counts typing alone. Two keys must give
    // two changes, "O" and then "OS"; a field that wrote its text only at the end would give one.
    QSignalSpy edits(m_state, &AppState::customContextChanged);
    for (char c : {'O', 'S'})
        QTest::keyClick(m_view, c);
    QCOMPARE(edits.count(), 2);
    QCOMPARE(m_state->customContext(), u"OS"_s);
    QVERIFY(shows(u"clearContextButton"_s));

    QVERIFY(clickItem(find(u"clearContextButton"_s)));
    QCOMPARE(m_state->customContext(), QString());
    // Clearing goes through the state, so this shows that the field still follows the state after
    // the user has typed in it.
    QCOMPARE(field->property("text").toString(), QString());
    QVERIFY(!shows(u"clearContextButton"_s));
}

void TestOverlayBody::presetChipSelection()
{
    const QList<ContextPreset> &presets = AIModes::quickPresets();
    // Presets 0 and 1 are both used below.
    QVERIFY(presets.size() >= 2);
    // Set through the state and not by a chip, so the selected chip has to be worked out from the
    // context text. Only the chip at index 1 may then be selected.
    m_state->updateContext(presets.at(1).context);
    // The context button is active even with the editor closed.
    QVERIFY(find(u"contextButton"_s)->property("active").toBool());

    QVERIFY(clickItem(find(u"contextButton"_s)));
    for (int i = 0; i < presets.size(); ++i) {
        QQuickItem *chip = find(u"presetChip_"_s + presets.at(i).title);
        QVERIFY(chip);
        QCOMPARE(chip->property("selected").toBool(), i == 1);
    }
    QVERIFY(clickItem(find(u"presetChip_"_s + presets.at(0).title)));
    QCOMPARE(m_state->customContext(), presets.at(0).context);

    // A preset longer than the field shows its beginning, elided at the end.
    QQuickItem *summary = find(u"contextSummary"_s);
    QVERIFY(summary->isVisible());
    QVERIFY(summary->property("truncated").toBool());
    QCOMPARE(summary->property("text").toString(), presets.at(0).context);
    // The field's own text is made fully transparent while the summary shows; otherwise both would
    // be drawn at once.
    QCOMPARE(find(u"contextField"_s)->property("color").value<QColor>().alpha(), 0);
}

// Selecting a chip (its title turns bold) moves none of the chips.
void TestOverlayBody::modeChipsKeepTheirPlaces()
{
    // Takes position and size in the scene, so a chip that grows is noticed as well as one that is
    // pushed aside.
    const auto places = [this] {
        QList<QRectF> rects;
        for (const QString &title : {u"Viva"_s, u"Code"_s, u"Exec"_s, u"Custom"_s}) {
            QQuickItem *chip = find(u"modeChip_"_s + title);
            rects.append(QRectF(chip->mapToScene(QPointF(0, 0)), chip->size()));
        }
        return rects;
    };
    QVERIFY(QQuickTest::qWaitForPolish(m_view));
    const QList<QRectF> vivaSelected = places();
    QVERIFY(clickItem(find(u"modeChip_Exec"_s)));
    // Layouts move their items during polish. Without this wait the old places could be read again
    // and the comparison would prove nothing.
    QVERIFY(QQuickTest::qWaitForPolish(m_view));
    QCOMPARE(places(), vivaSelected);
    // Goes back to the mode that was selected when the first places were taken.
    QVERIFY(clickItem(find(u"modeChip_Viva"_s)));
}

void TestOverlayBody::tabSwitch()
{
    QVERIFY(shows(u"assistantTab"_s));
    // The object names carry the visible labels, which differ from the enum: "Phone Sync" is
    // HUDTab::LiveChat and "Browser" is HUDTab::StealthWeb.
    QVERIFY(clickItem(find(u"tabSegment_Phone Sync"_s)));
    QCOMPARE(m_state->selectedTab(), HUDTab::LiveChat);
    QVERIFY(!shows(u"assistantTab"_s));
    QVERIFY(shows(u"phoneTab"_s));
    QVERIFY(clickItem(find(u"tabSegment_Browser"_s)));
    QCOMPARE(m_state->selectedTab(), HUDTab::StealthWeb);
    QVERIFY(shows(u"browserTab"_s));
    QVERIFY(clickItem(find(u"tabSegment_AI"_s)));
    QVERIFY(shows(u"assistantTab"_s));
}

void TestOverlayBody::bodySelection()
{
    QVERIFY(shows(u"tabsArea"_s));
    QVERIFY(!shows(u"settingsArea"_s));
    // Settings take the place of the tabs and the mode row together. The checks do not wait, so
    // the switch has to happen within the setter.
    m_state->setIsShowingSettings(true);
    QVERIFY(shows(u"settingsArea"_s));
    QVERIFY(!shows(u"tabsArea"_s));
    QVERIFY(!shows(u"modeRow"_s));
    m_state->setIsShowingSettings(false);
    QVERIFY(shows(u"modeRow"_s));
}

void TestOverlayBody::listeningBanner()
{
    QVERIFY(!shows(u"listeningBanner"_s));
    // The banner shows while listening is on or a transcript is left, and the placeholder stands
    // in the text until there are words. Both conditions have to end before it hides, as the last
    // steps show.
    m_state->setIsVoiceListening(true);
    QVERIFY(shows(u"listeningBanner"_s));
    QCOMPARE(find(u"transcriptText"_s)->property("text").toString(),
             u"Listening for spoken question..."_s);
    m_state->setLiveVoiceTranscript(u"what is a mutex"_s);
    QCOMPARE(find(u"transcriptText"_s)->property("text").toString(), u"what is a mutex"_s);

    // The button asks for the stop through this signal, and its first argument must be true. The
    // test then switches listening off itself.
    QSignalSpy stops(m_state, &AppState::voiceListeningStopRequested);
    QVERIFY(clickItem(find(u"solveButton"_s)));
    QCOMPARE(stops.count(), 1);
    QCOMPARE(stops.first().at(0).toBool(), true);

    // A transcript left after listening stopped keeps the banner.
    m_state->setIsVoiceListening(false);
    QVERIFY(shows(u"listeningBanner"_s));
    m_state->setLiveVoiceTranscript(QString());
    QVERIFY(!shows(u"listeningBanner"_s));
}

void TestOverlayBody::drop_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QByteArray>("attached"); // the bytes attached, empty for none
    // The expected column holds the very bytes written to the file, so an image that was decoded
    // and encoded again on the way would fail.
    const QByteArray png = imageBytes("PNG", Qt::red);
    const QByteArray jpeg = imageBytes("JPG", Qt::green);
    const QString pngPath = writeFile(u"shot.png"_s, png);
    const QString jpegPath = writeFile(u"photo.jpg"_s, jpeg);
    const QString textPath = writeFile(u"notes.txt"_s, "not an image\n");
    QTest::newRow("PNG file keeps its bytes") << QStringList{pngPath} << png;
    QTest::newRow("JPEG file keeps its bytes") << QStringList{jpegPath} << jpeg;
    QTest::newRow("text file attaches nothing") << QStringList{textPath} << QByteArray();
    // These two rows belong together: the first file alone decides. A JPEG before a PNG attaches
    // the JPEG, and a text before a PNG attaches nothing, with no search for a later image.
    QTest::newRow("only the first of several") << QStringList{jpegPath, pngPath} << jpeg;
    QTest::newRow("first is text, second an image")
        << QStringList{textPath, pngPath} << QByteArray();
    // This name is not written by any test here, so the path leads to no file.
    QTest::newRow("missing file") << QStringList{m_files.filePath(u"gone.png"_s)} << QByteArray();
}

void TestOverlayBody::drop()
{
    QFETCH(QStringList, files);
    QFETCH(QByteArray, attached);
    // The attached column is empty for both the text file and the missing file, yet the first must
    // switch the tab and the second must not. Whether the file exists tells them apart.
    const bool readable = QFile::exists(files.first());
    // Starts away from the assistant tab so that a switch can be seen, and before the spy is made
    // so that this change is not counted.
    m_state->setSelectedTab(HUDTab::LiveChat);

    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : files)
        urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    QSignalSpy tabs(m_state, &AppState::selectedTabChanged);
    dropOnCard(mime);

    if (!readable) {
        // Unreadable: nothing happens at all.
        QTest::qWait(200);
        // There is no signal to wait for when nothing happens, so the fixed pause above gives a
        // late reaction the chance to show up.
        QCOMPARE(tabs.count(), 0);
        QVERIFY(!m_state->hasAttachedImage());
    } else {
        // The tab switches whether or not the bytes are an image.
        QTRY_COMPARE(m_state->selectedTab(), HUDTab::AiAssistant);
        // Only the tab is waited for, so the image has to be in place by the time the switch is
        // seen.
        QCOMPARE(m_state->hasAttachedImage(), !attached.isEmpty());
        QCOMPARE(m_state->attachedImageBase64Text(), QString::fromLatin1(attached.toBase64()));
    }
    delete mime;
}

void TestOverlayBody::dropInMemoryImageAsJpeg()
{
    auto *mime = new QMimeData;
    // A picture handed over in memory has no file bytes to keep, so it is attached as a JPEG. The
    // size of 20 by 10 is checked afterwards to show that it was not scaled.
    QImage image(QSize(20, 10), QImage::Format_RGB32);
    image.fill(Qt::yellow);
    mime->setImageData(image);
    dropOnCard(mime);
    QTRY_VERIFY(m_state->hasAttachedImage());
    const QByteArray bytes = QByteArray::fromBase64(m_state->attachedImageBase64Text().toLatin1());
    QVERIFY(bytes.startsWith("\xFF\xD8\xFF")); // a JPEG stream
    QCOMPARE(m_state->attachedImage().size(), QSize(20, 10));
    // Without this the next wait would be satisfied by the first picture.
    m_state->clearAttachedImage();

    // Image data in a format of its own, as other programs put it on a drag.
    mime->clear();
    // Here the drag carries PNG data and no file, and the result must still be a JPEG, whereas a
    // dropped PNG file keeps its own bytes.
    mime->setData(u"image/png"_s, imageBytes("PNG", Qt::cyan));
    dropOnCard(mime);
    QTRY_VERIFY(m_state->hasAttachedImage());
    QVERIFY(QByteArray::fromBase64(m_state->attachedImageBase64Text().toLatin1())
                .startsWith("\xFF\xD8\xFF"));
    delete mime;
}

void TestOverlayBody::dragHoverShowsDropZone()
{
    QQuickItem *border = find(u"cardBorder"_s);
    auto *text = new QMimeData;
    text->setText(u"just words"_s);
    // Plain text must not light up the card. The leave event afterwards ends this drag before the
    // next one enters.
    dragEnter(text);
    QVERIFY(!m_view->rootObject()->property("isDraggingOver").toBool());
    QVERIFY(!shows(u"dropZone"_s));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(m_view, &leave);

    auto *files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(writeFile(u"hover.png"_s, imageBytes("PNG", Qt::red)))});
    dragEnter(files);
    QVERIFY(m_view->rootObject()->property("isDraggingOver").toBool());
    QVERIFY(shows(u"dropZone"_s));
    // The drop zone replaces the tab content, while the mode row above stays.
    QVERIFY(!shows(u"assistantTab"_s));
    QVERIFY(shows(u"modeRow"_s));
    // The border is a grouped QML property, read as an object of its own. Its width is 2 during
    // the hover and 1 again after the leave.
    QCOMPARE(border->property("border").value<QObject *>()->property("width").toReal(), 2.0);

    QCoreApplication::sendEvent(m_view, &leave);
    QVERIFY(!m_view->rootObject()->property("isDraggingOver").toBool());
    QVERIFY(shows(u"assistantTab"_s));
    QCOMPARE(border->property("border").value<QObject *>()->property("width").toReal(), 1.0);
    // The events only point at the mime data, so it may be deleted once the last one has been
    // handled.
    delete text;
    delete files;
}

void TestOverlayBody::dropWorksWhileCollapsedOrInSettings()
{
    const QByteArray png = imageBytes("PNG", Qt::magenta);
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(writeFile(u"collapsed.png"_s, png))});

    // A collapsed card must still take a drop. Starting on the browser tab makes the switch to the
    // assistant visible.
    m_view->rootObject()->setProperty("isCollapsed", true);
    m_state->setSelectedTab(HUDTab::StealthWeb);
    dropOnCard(mime);
    QTRY_VERIFY(m_state->hasAttachedImage());
    QCOMPARE(m_state->selectedTab(), HUDTab::AiAssistant);
    // Empties the attachment so that the second wait can only be met by the second drop.
    m_state->clearAttachedImage();
    m_view->rootObject()->setProperty("isCollapsed", false);

    m_state->setIsShowingSettings(true);
    dropOnCard(mime);
    QTRY_VERIFY(m_state->hasAttachedImage());
    QVERIFY(m_state->isShowingSettings()); // the settings stay until closed
    QCOMPARE(m_state->attachedImageBase64Text(), QString::fromLatin1(png.toBase64()));
    delete mime;
}

QTEST_MAIN(TestOverlayBody)
#include "test_overlay_body.moc"
