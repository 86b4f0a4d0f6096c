/*
 * Registers global shortcuts with the desktop portal over D-Bus. start() asks for a session, its
 * answer leads to bindShortcuts(), and onBound() notes which hotkeys the desktop accepted; after
 * that onActivated() turns the portal's signals into activated(). The steps wait for one another
 * because binding needs the session path from the first answer. m_session also ties incoming
 * signals to the current session, and stop() resets all of this, before each start and on
 * destruction.
 */
#include "PortalGlobalHotkeys.h"

#include "PortalRequest.h"
#include "PortalShortcut.h"
#include "UsKeyPositions.h"

#include <QDBusObjectPath>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kShortcuts = u"org.freedesktop.portal.GlobalShortcuts"_s;
const QString kSession = u"org.freedesktop.portal.Session"_s;

constexpr int kCallTimeoutMs = 10000;

// "CTRL+ALT+h", as the XDG shortcuts format writes a trigger.
QString preferredTrigger(quint32 virtualKeyCode)
{
    // A key without a US position yields an empty trigger; its shortcut is still sent to the
    // portal.
    const UsKeyPosition *position = findUsKeyPosition(virtualKeyCode);
    return position ? u"CTRL+ALT+"_s + QString::fromLatin1(position->keysymName) : QString();
}

} // namespace

PortalGlobalHotkeys::PortalGlobalHotkeys(QDBusConnection bus, QObject *parent)
    : GlobalHotkeys(parent), m_bus(std::move(bus))
{
    registerPortalShortcutTypes();
}

PortalGlobalHotkeys::~PortalGlobalHotkeys()
{
    stop();
}

bool PortalGlobalHotkeys::isOffered(QDBusConnection bus)
{
    // Reading the interface's version serves as the probe: a portal without global shortcuts
    // answers with an error instead of a reply. The call blocks the caller, for 2000 ms at most.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << kShortcuts << u"version"_s;
    return bus.call(get, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

void PortalGlobalHotkeys::start(const QList<Hotkey> &hotkeys)
{
    stop();
    if (!m_bus.isConnected()) {
        Q_EMIT handlerFailed(-1, u"No D-Bus session bus"_s);
        return;
    }
    m_hotkeys = hotkeys;
    // Parent of every pending request, so that deleting this one object in stop() drops them all
    // along with their handlers.
    m_requests = std::make_unique<QObject>();
    request(u"CreateSession"_s, {},
            {{u"session_handle_token"_s, u"merrow"_s + QUuid::createUuid().toString(QUuid::Id128)}},
            [this](uint code, const QVariantMap &results) {
                const QVariant handle = results.value(u"session_handle"_s);
                // A string in the portal's description; some desktops send an object path.
                m_session = handle.metaType() == QMetaType::fromType<QDBusObjectPath>()
                                ? handle.value<QDBusObjectPath>().path()
                                : handle.toString();
                if (code != 0 || m_session.isEmpty()) {
                    Q_EMIT handlerFailed(int(code), u"The desktop refused a shortcuts session"_s);
                    return;
                }
                // Both signals are connected before the shortcuts are bound, so that no key press
                // or closing that follows the binding is missed.
                m_bus.connect(kService, m_session, kSession, u"Closed"_s, this,
                              SLOT(onSessionClosed(QDBusMessage)));
                m_bus.connect(kService, kPath, kShortcuts, u"Activated"_s, this,
                              SLOT(onActivated(QDBusMessage)));
                bindShortcuts();
            });
}

void PortalGlobalHotkeys::bindShortcuts()
{
    PortalShortcutList shortcuts;
    // The id travels as decimal text, 7 as "7"; onBound() compares it in that form and
    // onActivated() turns it back into a number.
    for (const Hotkey &hotkey : std::as_const(m_hotkeys))
        shortcuts.append({QString::number(hotkey.id),
                          {{u"description"_s, hotkey.description},
                           {u"preferred_trigger"_s, preferredTrigger(hotkey.virtualKeyCode)}}});
    request(u"BindShortcuts"_s,
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts),
             QString()},
            {}, [this](uint code, const QVariantMap &results) { onBound(code, results); });
}

void PortalGlobalHotkeys::onBound(uint code, const QVariantMap &results)
{
    if (code != 0) {
        for (const Hotkey &hotkey : std::as_const(m_hotkeys))
            Q_EMIT registrationFailed(hotkey.id, int(code), u"The desktop did not bind it"_s);
        return;
    }
    // Code 0 speaks for the request as a whole. The desktop may still have left out single
    // shortcuts, so each hotkey is looked up in the returned list and reported on its own.
    PortalShortcutList bound;
    results.value(u"shortcuts"_s).value<QDBusArgument>() >> bound;
    for (const Hotkey &hotkey : std::as_const(m_hotkeys)) {
        const QString id = QString::number(hotkey.id);
        const bool isBound = std::any_of(bound.cbegin(), bound.cend(),
                                         [&](const PortalShortcut &s) { return s.id == id; });
        if (isBound) {
            m_registered.append(hotkey.id);
            Q_EMIT registered(hotkey.id);
        } else {
            Q_EMIT registrationFailed(hotkey.id, 0, u"The desktop left it unbound"_s);
        }
    }
}

void PortalGlobalHotkeys::request(const QString &method, QVariantList arguments,
                                  QVariantMap options, const ResponseHandler &handler)
{
    // The request's token joins the options, and the options go in as the last argument, where
    // both CreateSession and BindShortcuts take them.
    auto *pending = new PortalRequest(m_bus, m_requests.get());
    options.insert(u"handle_token"_s, pending->token());
    arguments.append(options);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, method);
    call.setArguments(arguments);
    // Connected before send(), so an early answer or failure still finds its handler. Both
    // handlers use deleteLater() because they run inside the request's own signal.
    connect(pending, &PortalRequest::answered, this,
            [pending, handler](uint code, const QVariantMap &results) {
                pending->deleteLater();
                handler(code, results);
            });
    connect(pending, &PortalRequest::failed, this, [this, pending, method](const QString &why) {
        pending->deleteLater();
        failAll(-1, method + u": "_s + why);
    });
    pending->send(call, kCallTimeoutMs);
}

void PortalGlobalHotkeys::onActivated(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    // The session comes first and the shortcut id second; activations of any other session are
    // ignored.
    if (args.size() < 2 || args.at(0).value<QDBusObjectPath>().path() != m_session) return;
    bool ok = false;
    const int id = args.at(1).toString().toInt(&ok);
    if (ok && m_registered.contains(id)) Q_EMIT activated(id);
}

void PortalGlobalHotkeys::onSessionClosed(const QDBusMessage &message)
{
    if (message.path() != m_session) return;
    // Cleared before the signal goes out, so that a stop() in response does not try to close a
    // session that is already gone.
    m_session.clear();
    m_registered.clear();
    Q_EMIT allReleased(u"The desktop closed the shortcuts session"_s);
}

void PortalGlobalHotkeys::failAll(int status, const QString &reason)
{
    // Without a session no hotkey could be bound, so one report covers them all. With one, it was
    // the binding that failed, and each hotkey gets its own report.
    if (m_session.isEmpty()) {
        Q_EMIT handlerFailed(status, reason);
        return;
    }
    for (const Hotkey &hotkey : std::as_const(m_hotkeys))
        Q_EMIT registrationFailed(hotkey.id, status, reason);
}

void PortalGlobalHotkeys::stop()
{
    m_requests.reset(); // answers to earlier requests are not waited for any more
    if (!m_session.isEmpty()) {
        m_bus.disconnect(kService, m_session, kSession, u"Closed"_s, this,
                         SLOT(onSessionClosed(QDBusMessage)));
        m_bus.disconnect(kService, kPath, kShortcuts, u"Activated"_s, this,
                         SLOT(onActivated(QDBusMessage)));
        // Sent without waiting for a reply, so closing the session does not hold up a restart or
        // the destructor.
        m_bus.send(QDBusMessage::createMethodCall(kService, m_session, kSession, u"Close"_s));
    }
    m_session.clear();
    m_registered.clear();
    m_hotkeys.clear();
}
