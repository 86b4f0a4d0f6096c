#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The input devices the settings screen offers for spoken questions: the system's
// default first (an empty id), then every input the system lists, monitors included.
class AudioInputChoices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Each entry: {"id": ..., "description": ...}, read when asked, so a device plugged in
    // since is there the next time the screen is shown.
    Q_INVOKABLE QVariantList devices() const;
};
