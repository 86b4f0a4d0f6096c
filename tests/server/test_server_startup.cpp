#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestServerStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anUnusableDataFolderIsOneClearLine_data()
    {
        QTest::addColumn<QString>("inside"); // made in a temporary folder first
        QTest::addColumn<QString>("dataDir");
        QTest::newRow("below a file") << u"file"_s << u"file/data"_s;
        QTest::newRow("in a read-only file system") << QString() << u"/proc/merrow-data"_s;
    }

    void anUnusableDataFolderIsOneClearLine()
    {
        QFETCH(QString, inside);
        QFETCH(QString, dataDir);
        QTemporaryDir dir;
        if (!inside.isEmpty()) {
            QFile file(dir.filePath(inside));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString folder = dataDir.startsWith(u'/') ? dataDir : dir.filePath(dataDir);
        QProcess server;
        server.start(QStringLiteral(MERROW_SERVER_BINARY),
                     {u"--port"_s, u"0"_s, u"--data-dir"_s, folder});
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 1);
        const QStringList lines =
            QString::fromUtf8(server.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(u"merrow-server: cannot use the data folder "_s),
                 qPrintable(lines.first()));
    }
};

QTEST_GUILESS_MAIN(TestServerStartup)
#include "test_server_startup.moc"
