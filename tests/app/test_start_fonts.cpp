// The real merrow process on the X server: after its first frame it has opened the font
// files it draws with, and no other (the default face it never draws with, or a web font
// decompressed into the heap).
#include "LaunchedHud.h"
#include "RunningServer.h"

#include <QTest>

class TestStartFonts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void opensTheFacesItDrawsWith_data();
    void opensTheFacesItDrawsWith();

private:
    RunningServer m_server{RunningServer::loopbackOptions()};
    LaunchedHud m_hud;
};

// A user who finished the setup guide, on the test's server.
void TestStartFonts::initTestCase()
{
    QVERIFY(m_hud.start(QStringLiteral(MERROW_BINARY),
                        "[Config]\nbackendBaseURL=" +
                            QByteArray::fromStdString(m_server.baseUrl()) + "\n"));
}

void TestStartFonts::cleanupTestCase()
{
    QVERIFY(m_hud.stop());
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
    QCOMPARE(m_hud.maps().contains(file), opened);
}

QTEST_GUILESS_MAIN(TestStartFonts)
#include "test_start_fonts.moc"
