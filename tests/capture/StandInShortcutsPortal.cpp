/*
 * Plays the desktop's global shortcuts portal on a given bus. A client creates a session and binds
 * shortcuts to it; each call returns a request path at once, and the result follows as a Response
 * signal on that path. press() and closeSession() send the signals a desktop would send by itself.
 * One session path is remembered, and a further CreateSession() replaces it.
 */
#include "StandInShortcutsPortal.h"

#include <QDBusMessage>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
}

StandInShortcutsPortal::StandInShortcutsPortal(QDBusConnection bus) : m_bus(std::move(bus))
{
    registerPortalShortcutTypes();
    // The object is exported only if the service name was obtained; m_serving is false when either
    // step fails.
    m_serving = m_bus.registerService(u"org.freedesktop.portal.Desktop"_s) &&
                m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots);
}

// Follows the portal's naming rule, which lets a client work out the path and subscribe before it
// calls. Sender ":1.42" with token "t1" and kind "request" gives
// "/org/freedesktop/portal/desktop/request/1_42/t1". It reads message(), so it works only while a
// D-Bus call is being handled.
QString StandInShortcutsPortal::pathFor(const QString &kind, const QString &token) const
{
    QString sender = message().service().mid(1);
    sender.replace(u'.', u'_');
    return kPath + u'/' + kind + u'/' + sender + u'/' + token;
}

void StandInShortcutsPortal::respondLater(const QString &requestPath, const QVariantMap &results)
{
    // After the method's own reply, as a desktop that asks its user would.
    QTimer::singleShot(0, this, [this, requestPath, results] {
        QDBusMessage response = QDBusMessage::createSignal(
            requestPath, u"org.freedesktop.portal.Request"_s, u"Response"_s);
        // Zero is the portal's code for success, and it must be unsigned to match the signal's
        // signature.
        response << 0u << results;
        m_bus.send(response);
    });
}

QDBusObjectPath StandInShortcutsPortal::CreateSession(const QVariantMap &options)
{
    const QString request = pathFor(u"request"_s, options.value(u"handle_token"_s).toString());
    m_session = pathFor(u"session"_s, options.value(u"session_handle_token"_s).toString());
    m_bus.registerObject(m_session, new StandInPortalSession(*this),
                         QDBusConnection::ExportAllSlots);
    respondLater(request, {{u"session_handle"_s, m_session}});
    return QDBusObjectPath(request);
}

QDBusObjectPath StandInShortcutsPortal::BindShortcuts(const QDBusObjectPath &session,
                                                      const PortalShortcutList &shortcuts,
                                                      const QString &, const QVariantMap &options)
{
    const QString request = pathFor(u"request"_s, options.value(u"handle_token"_s).toString());
    // Checked before anything is stored, so a refused call leaves m_bound as it was. The empty
    // path returned is not sent, because the error reply takes its place.
    if (session.path() != m_session) {
        sendErrorReply(QDBusError::InvalidArgs, u"no such session"_s);
        return {};
    }
    m_bound = shortcuts;
    PortalShortcutList answer;
    // Each shortcut is copied, so m_bound keeps what the client asked for while the answer also
    // reports the preferred trigger as the one assigned.
    for (PortalShortcut shortcut : shortcuts) {
        shortcut.properties.insert(u"trigger_description"_s,
                                   shortcut.properties.value(u"preferred_trigger"_s));
        answer.append(shortcut);
    }
    respondLater(request, {{u"shortcuts"_s, QVariant::fromValue(answer)}});
    return QDBusObjectPath(request);
}

void StandInShortcutsPortal::press(const QString &shortcutId)
{
    QDBusMessage activated = QDBusMessage::createSignal(
        kPath, u"org.freedesktop.portal.GlobalShortcuts"_s, u"Activated"_s);
    // The quint64 is the signal's timestamp argument; its type has to match even though no real
    // time is given.
    activated << QVariant::fromValue(QDBusObjectPath(m_session)) << shortcutId << quint64(0)
              << QVariantMap();
    m_bus.send(activated);
}

void StandInShortcutsPortal::closeSession()
{
    QDBusMessage closed =
        QDBusMessage::createSignal(m_session, u"org.freedesktop.portal.Session"_s, u"Closed"_s);
    closed << QVariantMap();
    m_bus.send(closed);
    // Comes after the Closed signal, which is sent from the session's path.
    m_bus.unregisterObject(m_session);
}

void StandInPortalSession::Close()
{
    // Counts only closes the client asked for; closeSession() does not pass through here.
    ++m_portal.m_closedByClient;
}
