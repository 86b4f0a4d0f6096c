#pragma once

#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>

// Image bytes for views: Base64 text carried in messages, and files the user picks.
class ImageCodec : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Decodes the text after the last "," (skipping a "data:" prefix), ignoring characters
    // outside the Base64 alphabet. A null image when the bytes are not an image.
    Q_INVOKABLE static QImage fromBase64(const QString &text);
    // The whole file at a local file address; empty when it cannot be read.
    Q_INVOKABLE static QByteArray readFile(const QUrl &fileUrl);
    // Where the image picker opens: the user's Pictures folder, else the home folder.
    Q_INVOKABLE static QUrl pickerStartFolder();
};
