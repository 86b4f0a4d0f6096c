#pragma once

#include <QObject>
#include <QQmlEngine>

// Readies the process for Qt WebEngine and holds the browser's one profile. Nothing of the
// web engine loads before the browser tab first shows: its QML module and the profile
// come with the first showing, and the profile then lives as long as the QML engine.
class StealthWebSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Read before the first web view's module loads.
    Q_PROPERTY(bool ready READ ready CONSTANT)
public:
    explicit StealthWebSession(QObject *parent = nullptr);
    bool ready() const { return true; }

    // The named persistent profile (cookies, caches) under the app's data folder.
    Q_INVOKABLE QObject *profile();

private:
    QObject *m_profile = nullptr;
};
