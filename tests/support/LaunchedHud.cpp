/*
 * Launches a binary with a temporary folder as its config, data, runtime and temp folder, and
 * gathers its merged output until the words "first frame" appear in it. start() writes the
 * settings file before the process starts; stop() and maps() then reach that process by its id.
 */
#include "LaunchedHud.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <csignal>

using namespace Qt::StringLiterals;

bool LaunchedHud::start(const QString &binary, const QByteArray &settings,
                        const QProcessEnvironment &extraEnvironment)
{
    if (!QDir(m_home.path()).mkpath(u"MerrowAI"_s)) return false;
    QFile ini(m_home.filePath(u"MerrowAI/MerrowAI.ini"_s));
    if (!ini.open(QIODevice::WriteOnly)) return false;
    ini.write("[General]\nMerrowAI_hasCompletedOnboarding=true\n" + settings);
    ini.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        env.insert(QString::fromLatin1(name), m_home.path());
    env.insert(u"MERROW_REPORT_FIRST_FRAME"_s, u"1"_s);
    // Inserted last, so that a caller's variable replaces an inherited one or one set above.
    env.insert(extraEnvironment);
    m_app.setProcessEnvironment(env);
    m_app.setProcessChannelMode(QProcess::MergedChannels);
    m_app.start(binary, {});
    if (!m_app.waitForStarted()) return false;

    const QDeadlineTimer deadline(20000);
    // Reads of at most 100 ms keep the deadline and the process state checked while nothing is
    // printed, so an early exit ends the wait before the 20 s are up.
    while (!m_output.contains("first frame") && !deadline.hasExpired() &&
           m_app.state() == QProcess::Running) {
        m_app.waitForReadyRead(100);
        m_output += m_app.readAll();
    }
    return m_output.contains("first frame");
}

bool LaunchedHud::stop()
{
    ::kill(pid_t(m_app.processId()), SIGTERM);
    return m_app.waitForFinished(5000);
}

QByteArray LaunchedHud::maps() const
{
    QFile maps(u"/proc/%1/maps"_s.arg(m_app.processId()));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}
