#pragma once

#include <QList>
#include <QObject>
#include <QString>

// System-wide combinations of Control+Alt (Control+Option on a Mac) and one key, which
// fire whichever application has the keyboard. One back end per kind of desktop.
class GlobalHotkeys : public QObject {
    Q_OBJECT
public:
    struct Hotkey {
        int id;
        // The key's position as a macOS virtual key code of the US-ANSI layout: the same
        // physical key counts on every layout.
        quint32 virtualKeyCode;
        // What it does, for desktops that list the shortcuts to their user.
        QString description;
    };

    using QObject::QObject;

    // Begins receiving key events and registers `hotkeys`; every answer comes through the
    // signals below, at once or later.
    virtual void start(const QList<Hotkey> &hotkeys) = 0;
    // Releases every combination and stops receiving events; safe when nothing is held.
    virtual void stop() = 0;

    // The back end for this session, chosen once: X11 key grabs, the desktop portal on
    // Wayland, or one that only says why there are no hotkeys.
    static GlobalHotkeys &platform();

Q_SIGNALS:
    // Nothing can be registered at all.
    void handlerFailed(int status, const QString &reason);
    void registered(int id);
    void registrationFailed(int id, int status, const QString &reason);
    // The desktop took every registered combination away.
    void allReleased(const QString &reason);
    void activated(int id);
};
