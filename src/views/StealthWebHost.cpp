/*
 * Turns the item's life and position in a Qt Quick scene into JSON commands for the helper
 * process, and the helper's JSON events back into Qt signals. The helper starts once, when the
 * item is both complete and in a window. From then on moves, resizes and visibility changes go
 * through place(), which sends an area only when it differs from the last one sent. Navigation
 * calls are passed on without being recorded here; of the helper's events only the page title is
 * kept.
 */
#include "StealthWebHost.h"

#include "BrowserProcess.h"
#include "browser/BrowserProtocol.h"

#include <QGuiApplication>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

// The process object has no QObject parent, so the object tree does not delete it; the destructor
// gives it up through release().
StealthWebHost::StealthWebHost(QQuickItem *parent)
    : QQuickItem(parent), m_process(new BrowserProcess)
{
    connect(m_process, &BrowserProcess::reported, this, &StealthWebHost::handle);
    connect(m_process, &BrowserProcess::processIdChanged, this,
            &StealthWebHost::processIdChanged);
    // A helper gone while shown counts as a failed load: the spinner stops.
    connect(m_process, &BrowserProcess::endedEarly, this, &StealthWebHost::navigationFailed);
}

StealthWebHost::~StealthWebHost()
{
    m_process->release();
}

qint64 StealthWebHost::processId() const
{
    return m_process->processId();
}

void StealthWebHost::load(const QUrl &url)
{
    // FullyEncoded keeps the address percent-encoded on its way to the helper: a space in the path
    // travels as %20.
    m_process->send(BrowserProtocol::command(BrowserProtocol::Load,
                                             {{"url"_L1, url.toString(QUrl::FullyEncoded)}}));
}

void StealthWebHost::goBack()
{
    m_process->send(BrowserProtocol::command(BrowserProtocol::Back));
}

void StealthWebHost::goForward()
{
    m_process->send(BrowserProtocol::command(BrowserProtocol::Forward));
}

void StealthWebHost::componentComplete()
{
    // The base call comes first because it makes isComponentComplete() true; without that
    // startWhenPlaced() would return early.
    QQuickItem::componentComplete();
    startWhenPlaced();
}

// The area moves with every item above it (a notice row opening moves the whole tab).
void StealthWebHost::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // The item may enter a window before or after it is complete. Both this case and
    // componentComplete() try the start, and whichever comes last succeeds.
    if (change == ItemSceneChange) {
        followAncestors();
        startWhenPlaced();
    } else if (change == ItemParentHasChanged) {
        followAncestors();
    } else if (change == ItemVisibleHasChanged) {
        place();
    }
}

void StealthWebHost::followAncestors()
{
    // The old connections go first, or former ancestors would still trigger place() and those kept
    // would be connected twice.
    for (const QMetaObject::Connection &connection : std::as_const(m_ancestorMoves))
        disconnect(connection);
    m_ancestorMoves.clear();
    // The walk begins at the parent, since the item's own moves and resizes arrive through
    // geometryChange().
    for (QQuickItem *item = parentItem(); item; item = item->parentItem()) {
        m_ancestorMoves.append(connect(item, &QQuickItem::xChanged, this, &StealthWebHost::place));
        m_ancestorMoves.append(connect(item, &QQuickItem::yChanged, this, &StealthWebHost::place));
    }
}

void StealthWebHost::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    place();
}

// The helper embeds its window into ours when ours is an X11 window (on the same
// platform, whatever its environment asks for).
void StealthWebHost::startWhenPlaced()
{
    if (m_started || !isComponentComplete() || !window()) return;
    // Set before place() below, which does nothing while this is false.
    m_started = true;
    QStringList arguments;
    if (QGuiApplication::platformName() == "xcb"_L1)
        arguments = {u"-platform"_s, u"xcb"_s, u"--into"_s, QString::number(window()->winId())};
    m_process->start(arguments);
    place();
}

// Sends the item's area in window coordinates, rounded outwards to whole pixels: 300 x 200 at
// (10.4, 50.6) becomes 301 x 201 at (10, 50). A hidden item is sent as a rectangle of zero width
// and height. m_placed starts as that same null rectangle, so an item hidden from the start sends
// nothing until it shows.
void StealthWebHost::place()
{
    if (!m_started) return;
    const QRect area = isVisible() ? mapRectToScene(boundingRect()).toAlignedRect() : QRect();
    if (area == m_placed) return;
    m_placed = area;
    m_process->send(BrowserProtocol::command(BrowserProtocol::Place,
                                             {{"x"_L1, area.x()},
                                              {"y"_L1, area.y()},
                                              {"width"_L1, area.width()},
                                              {"height"_L1, area.height()}}));
}

void StealthWebHost::handle(const QJsonObject &event)
{
    // Absent keys read as an empty string or false, and an event whose name matches none of the
    // four below is ignored.
    const QString name = event.value("event"_L1).toString();
    const bool back = event.value("canGoBack"_L1).toBool();
    const bool forward = event.value("canGoForward"_L1).toBool();
    if (name == BrowserProtocol::Started) {
        Q_EMIT navigationStarted(back, forward);
    } else if (name == BrowserProtocol::Finished) {
        Q_EMIT navigationFinished(QUrl(event.value("url"_L1).toString()), back, forward);
    } else if (name == BrowserProtocol::Failed) {
        Q_EMIT navigationFailed();
    } else if (name == BrowserProtocol::Title) {
        m_title = event.value("title"_L1).toString();
        Q_EMIT titleChanged();
    }
}
