#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

// The browser tab's bookmarks and its address field rule (core/WebAddressInput), with the
// addresses the installation configures.
class StealthWebRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // [{ title, url, icon }] in strip order.
    Q_PROPERTY(QVariantList quickBookmarks READ quickBookmarks CONSTANT)
public:
    using QObject::QObject;

    QVariantList quickBookmarks() const;
    // The address to open for the typed text; empty when there is nothing to open.
    Q_INVOKABLE static QString submitTarget(const QString &input);
};
