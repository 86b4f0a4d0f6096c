#pragma once

#include "platform/linux/PortalShortcut.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>

// The desktop side of the XDG portal's GlobalShortcuts, as a desktop implements it:
// requests answered by a Response signal on the request object the caller named, a
// session object that can be closed from either side, Activated for a press.
class StandInShortcutsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
public:
    // Takes the portal's name and object on `bus`; false through isServing() if taken.
    explicit StandInShortcutsPortal(QDBusConnection bus);

    bool isServing() const { return m_serving; }
    QString session() const { return m_session; }
    const PortalShortcutList &bound() const { return m_bound; }
    int closedByClient() const { return m_closedByClient; }

    // What the desktop does: a press of a bound shortcut, or the session ended.
    void press(const QString &shortcutId);
    void closeSession();

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap &options);
    QDBusObjectPath BindShortcuts(const QDBusObjectPath &session,
                                  const PortalShortcutList &shortcuts, const QString &parentWindow,
                                  const QVariantMap &options);

private:
    friend class StandInPortalSession;
    QString pathFor(const QString &kind, const QString &token) const;
    void respondLater(const QString &requestPath, const QVariantMap &results);

    QDBusConnection m_bus;
    bool m_serving = false;
    QString m_session;
    PortalShortcutList m_bound;
    int m_closedByClient = 0;
};

// org.freedesktop.portal.Session on the session object.
class StandInPortalSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    explicit StandInPortalSession(StandInShortcutsPortal &portal)
        : QObject(&portal), m_portal(portal)
    {
    }
public Q_SLOTS:
    void Close();

private:
    StandInShortcutsPortal &m_portal;
};
