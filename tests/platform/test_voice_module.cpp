// The real merrow process: idle, it maps none of the speech and sound libraries; the
// voice hotkey loads the voice module with them, and listening begins.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

QByteArray mapsOf(qint64 pid)
{
    QFile maps(u"/proc/%1/maps"_s.arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

} // namespace

class TestVoiceModule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir(m_home.path()).mkpath(u"MerrowAI"_s));
        QFile ini(m_home.filePath(u"MerrowAI/MerrowAI.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nMerrowAI_hasCompletedOnboarding=true\n");
        ini.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            env.insert(QString::fromLatin1(name), m_home.path());
        env.insert(u"MERROW_REPORT_FIRST_FRAME"_s, u"1"_s);
        m_app.setProcessEnvironment(env);
        m_app.start(QStringLiteral(MERROW_BINARY), {});
        QVERIFY(m_app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT((m_output += m_app.readAllStandardOutput()).contains("first frame"),
                                 20000);
    }

    void cleanupTestCase()
    {
        ::kill(pid_t(m_app.processId()), SIGTERM);
        QVERIFY(m_app.waitForFinished(5000));
    }

    void idleHudMapsNoSpeechOrSound_data()
    {
        QTest::addColumn<QByteArray>("library");
        for (const char *library :
             {"merrow-voice.so", "libpocketsphinx", "libsphinxbase", "liblapack", "libpulse",
              "libsndfile", "libQt6Multimedia"})
            QTest::newRow(library) << QByteArray(library);
    }

    void idleHudMapsNoSpeechOrSound()
    {
        QFETCH(QByteArray, library);
        const QByteArray maps = mapsOf(m_app.processId());
        QVERIFY(maps.contains("libQt6Quick.so"));
        QVERIFY(!maps.contains(library));
    }

    // Listening asks for the microphone first, which the module answers.
    void voiceHotkeyLoadsTheModule()
    {
        QCOMPARE(QProcess::execute(u"xdotool"_s, {u"key"_s, u"ctrl+alt+v"_s}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(mapsOf(m_app.processId()).contains("merrow-voice.so"), 10000);
        const QByteArray maps = mapsOf(m_app.processId());
        QVERIFY(maps.contains("libpocketsphinx"));
        QVERIFY(maps.contains("libQt6Multimedia"));
        QVERIFY(!m_app.readAllStandardError().contains("[Voice] module not loaded"));
        QCOMPARE(m_app.state(), QProcess::Running);
    }

private:
    QTemporaryDir m_home;
    QProcess m_app;
    QByteArray m_output;
};

QTEST_GUILESS_MAIN(TestVoiceModule)
#include "test_voice_module.moc"
