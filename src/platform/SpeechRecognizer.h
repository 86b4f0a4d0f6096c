#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

// Turns 16 kHz mono signed 16-bit speech into text while it arrives. Decoding may run
// on a thread of its own; the signals arrive on the recogniser's own (main) thread.
class SpeechRecognizer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts a new utterance, dropping what an earlier one left. On failure returns a
    // short description for the user.
    virtual std::optional<QString> begin() = 0;
    // Audio of the current utterance; ignored when none is running.
    virtual void append(const QByteArray &samples) = 0;
    // Drops the current utterance; nothing more is reported for it.
    virtual void cancel() = 0;

    // The back end for the platform the application runs on.
    static SpeechRecognizer &platform();

Q_SIGNALS:
    // The best guess so far for the whole utterance, each time it changes.
    void transcribed(const QString &text);
    // The utterance ended because the recogniser could not go on.
    void failed(const QString &description);
};
