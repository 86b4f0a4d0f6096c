#pragma once

#include <QLocalServer>
#include <QObject>

// One running instance per user: a second start hands over to the first and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name, QObject *parent = nullptr);

    // True when this process is now the running instance; false when another one
    // answered and was told to reopen.
    bool becomePrimary();

    // The per-user name main() uses.
    static QString defaultName();

Q_SIGNALS:
    void reopenRequested();

private:
    QString m_name;
    QLocalServer m_server;
};
