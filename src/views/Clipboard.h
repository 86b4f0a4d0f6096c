#pragma once

#include <QObject>
#include <QQmlEngine>

// The system clipboard for views: clear, then write one plain-text string.
class Clipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void setText(const QString &text);
    Q_INVOKABLE QString text() const;
};
