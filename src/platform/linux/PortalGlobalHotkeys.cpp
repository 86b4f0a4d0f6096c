#include "PortalGlobalHotkeys.h"

#include "PortalShortcut.h"
#include "UsKeyPositions.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kShortcuts = u"org.freedesktop.portal.GlobalShortcuts"_s;
const QString kRequest = u"org.freedesktop.portal.Request"_s;
const QString kSession = u"org.freedesktop.portal.Session"_s;

QString newToken()
{
    return u"merrow_"_s + QUuid::createUuid().toString(QUuid::Id128);
}

// Where the portal puts a request or session of ours: the caller's unique name without
// the colon and with dots as underscores, then the token.
QString objectPath(const QDBusConnection &bus, const QString &kind, const QString &token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return kPath + u'/' + kind + u'/' + sender + u'/' + token;
}

// "CTRL+ALT+h", as the XDG shortcuts format writes a trigger.
QString preferredTrigger(quint32 virtualKeyCode)
{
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
    request(u"CreateSession"_s, {}, {{u"session_handle_token"_s, newToken()}},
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
    const QString token = newToken();
    const QString path = objectPath(m_bus, u"request"_s, token);
    // Listen before asking: the answer may come before the call returns.
    m_bus.connect(kService, path, kRequest, u"Response"_s, this, SLOT(onResponse(QDBusMessage)));
    m_pending.insert(path, handler);
    options.insert(u"handle_token"_s, token);
    arguments.append(options);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, method);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path, method](auto *w) {
        w->deleteLater();
        if (!w->isError() || !m_pending.remove(path)) return;
        m_bus.disconnect(kService, path, kRequest, u"Response"_s, this,
                         SLOT(onResponse(QDBusMessage)));
        failAll(int(w->error().type()), method + u": "_s + w->error().message());
    });
}

void PortalGlobalHotkeys::onResponse(const QDBusMessage &message)
{
    const ResponseHandler handler = m_pending.take(message.path());
    m_bus.disconnect(kService, message.path(), kRequest, u"Response"_s, this,
                     SLOT(onResponse(QDBusMessage)));
    const QVariantList args = message.arguments();
    if (!handler || args.size() < 2) return;
    handler(args.at(0).toUInt(), qdbus_cast<QVariantMap>(args.at(1)));
}

void PortalGlobalHotkeys::onActivated(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 2 || args.at(0).value<QDBusObjectPath>().path() != m_session) return;
    bool ok = false;
    const int id = args.at(1).toString().toInt(&ok);
    if (ok && m_registered.contains(id)) Q_EMIT activated(id);
}

void PortalGlobalHotkeys::onSessionClosed(const QDBusMessage &message)
{
    if (message.path() != m_session) return;
    m_session.clear();
    m_registered.clear();
    Q_EMIT allReleased(u"The desktop closed the shortcuts session"_s);
}

void PortalGlobalHotkeys::failAll(int status, const QString &reason)
{
    if (m_session.isEmpty()) {
        Q_EMIT handlerFailed(status, reason);
        return;
    }
    for (const Hotkey &hotkey : std::as_const(m_hotkeys))
        Q_EMIT registrationFailed(hotkey.id, status, reason);
}

void PortalGlobalHotkeys::stop()
{
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        m_bus.disconnect(kService, it.key(), kRequest, u"Response"_s, this,
                         SLOT(onResponse(QDBusMessage)));
    m_pending.clear();
    if (!m_session.isEmpty()) {
        m_bus.disconnect(kService, m_session, kSession, u"Closed"_s, this,
                         SLOT(onSessionClosed(QDBusMessage)));
        m_bus.disconnect(kService, kPath, kShortcuts, u"Activated"_s, this,
                         SLOT(onActivated(QDBusMessage)));
        m_bus.asyncCall(QDBusMessage::createMethodCall(kService, m_session, kSession, u"Close"_s));
    }
    m_session.clear();
    m_registered.clear();
    m_hotkeys.clear();
}
