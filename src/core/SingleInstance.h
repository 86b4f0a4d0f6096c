#pragma once

#include <QLocalServer>
#include <QObject>

// One running instance per user: a second start hands over to the first and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name, QObject *parent = nullptr);

    // True when this process is now the running instance (or runs without one, as when
    // another user holds the name); false when our running instance answered and was
    // told to reopen.
    bool becomePrimary();

    // The per-user name main() uses: a socket in $XDG_RUNTIME_DIR when that is a folder
    // of ours that only we may enter, else a name with our user id in the temporary folder.
    static QString defaultName();

Q_SIGNALS:
    void reopenRequested();

private:
    QString m_name;
    QLocalServer m_server;
};
