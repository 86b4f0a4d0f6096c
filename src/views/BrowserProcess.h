#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QStringList>

// One merrow-browser process. It starts only once the previous one has ended (both would
// use the profile's files), takes command lines before that and sends them then, and
// reports each line the helper writes. release() closes the helper's input, which ends it
// after it has written its profile out; a helper still running 3 s later is killed. The
// object deletes itself once the process is reaped.
class BrowserProcess : public QObject {
    Q_OBJECT
public:
    // merrow-browser next to the running program unless set.
    static void setProgram(const QString &path);
    static QString program();

    BrowserProcess();
    void start(const QStringList &arguments);
    void send(const QByteArray &line);
    void release();
    qint64 processId() const { return m_process.processId(); }

Q_SIGNALS:
    void reported(const QJsonObject &event);
    void processIdChanged();
    // The helper ended (or never started) before it was released.
    void endedEarly();

private:
    void launch();
    void readReports();

    QProcess m_process;
    QStringList m_arguments;
    QByteArray m_pending;
    QByteArray m_buffer;
    bool m_waiting = false;
    bool m_released = false;
};
