// The real merrow process on the X server: after its first frame it has opened the font
// files it draws with, and no other (the default face it never draws with, or a web font
// decompressed into the heap).
#include "RunningServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace Qt::StringLiterals;

class TestStartFonts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void opensTheFacesItDrawsWith_data();
    void opensTheFacesItDrawsWith();

private:
    RunningServer m_server{RunningServer::loopbackOptions()};
    QTemporaryDir m_home;
    QProcess m_app;
};

// A user who finished the setup guide, on the test's server.
void TestStartFonts::initTestCase()
{
    QVERIFY(QDir(m_home.path()).mkpath(u"MerrowAI"_s));
    QFile ini(m_home.filePath(u"MerrowAI/MerrowAI.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nMerrowAI_hasCompletedOnboarding=true\n[Config]\nbackendBaseURL=" +
              QByteArray::fromStdString(m_server.baseUrl()) + "\n");
    ini.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        env.insert(QString::fromLatin1(name), m_home.path());
    env.insert(u"MERROW_REPORT_FIRST_FRAME"_s, u"1"_s);
    m_app.setProcessEnvironment(env);
    m_app.setProcessChannelMode(QProcess::MergedChannels);
    m_app.start(QStringLiteral(MERROW_BINARY), {});
    QVERIFY(m_app.waitForStarted());
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += m_app.readAll()).contains("first frame"), 20000);
}

void TestStartFonts::cleanupTestCase()
{
    ::kill(pid_t(m_app.processId()), SIGTERM);
    QVERIFY(m_app.waitForFinished(5000));
}

void TestStartFonts::opensTheFacesItDrawsWith_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("opened");
    QTest::newRow("interface") << QByteArray("/Inter-Regular.otf") << true;
    QTest::newRow("icons, from the TrueType file") << QByteArray("/MaterialIcons-Regular.ttf") << true;
    QTest::newRow("the default face") << QByteArray("/DejaVuSans.ttf") << false;
}

// FreeType maps every face it opens from a file for as long as the face lives.
void TestStartFonts::opensTheFacesItDrawsWith()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, opened);
    QFile maps(u"/proc/%1/maps"_s.arg(m_app.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QCOMPARE(maps.readAll().contains(file), opened);
}

QTEST_GUILESS_MAIN(TestStartFonts)
#include "test_start_fonts.moc"
