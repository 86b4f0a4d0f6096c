/*
 * Checks when the server agrees to start and when it refuses. The data folder cases launch the
 * server binary as a process and judge its exit code and error output. The socket cases run the
 * server inside the test, on a listening socket that listeningSocket opened beforehand, and
 * compare that socket's address and port with the options.
 */
#include "LoopbackHttpClient.h"
#include "RunningServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A listening TCP socket on `address` at a free port, as a parent hands one down.
int listeningSocket(const char *address, int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the structure leaves port 0, which asks the kernel to pick a free port.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &local.sin_addr);
    socklen_t length = sizeof local;
    // The order matters: bind assigns the port, and getsockname then overwrites local with the
    // real one. On failure the result is -1 and *port is left untouched.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return -1;
    *port = ntohs(local.sin_port);
    return fd;
}

} // namespace

class TestServerStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anUnusableDataFolderIsOneClearLine_data()
    {
        QTest::addColumn<QString>("inside"); // made in a temporary folder first
        QTest::addColumn<QString>("dataDir");
        // The first column creates a plain file, so "file/data" would need a folder below
        // something that is not one. That fails even for root, whom permission bits would not
        // stop.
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
        // An absolute path is used as it stands, while "file/data" is placed inside the temporary
        // folder.
        const QString folder = dataDir.startsWith(u'/') ? dataDir : dir.filePath(dataDir);
        QProcess server;
        server.start(QStringLiteral(MERROW_SERVER_BINARY),
                     {u"--port"_s, u"0"_s, u"--data-dir"_s, folder});
        // This is also false on a timeout, so a server that accepted the folder and kept running
        // fails the test after ten seconds.
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 1);
        // Skipping empty parts drops the piece after the final newline, so one printed line counts
        // as 1 and not 2.
        const QStringList lines =
            QString::fromUtf8(server.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(u"merrow-server: cannot use the data folder "_s),
                 qPrintable(lines.first()));
    }

    // Where the socket listens decides who may chat without the token, so it must be
    // where the options say.
    void anInheritedSocketIsServedOnlyWhereTheOptionsSay_data()
    {
        QTest::addColumn<QByteArray>("boundTo");
        QTest::addColumn<bool>("samePort");
        QTest::addColumn<bool>("served");
        QTest::newRow("as told") << QByteArray("127.0.0.1") << true << true;
        // The port matches here, but the socket is reachable from more interfaces than the options
        // allow.
        QTest::newRow("every interface for loopback") << QByteArray("0.0.0.0") << true << false;
        QTest::newRow("another port") << QByteArray("127.0.0.1") << false << false;
    }

    void anInheritedSocketIsServedOnlyWhereTheOptionsSay()
    {
        QFETCH(QByteArray, boundTo);
        QFETCH(bool, samePort);
        QFETCH(bool, served);
        int port = 0;
        const int socket = listeningSocket(boundTo.constData(), &port);
        QVERIFY(socket >= 0);
        QTemporaryDir dir;
        ServerOptions options = RunningServer::loopbackOptions();
        options.dataDir = dir.path().toStdString();
        // A neighbouring port gives the mismatch: 40000 becomes 40001, and 65535 becomes 65534 to
        // stay in range.
        options.port = samePort ? port : (port == 65535 ? port - 1 : port + 1);
        options.listenSocket = socket;
        if (!served) {
            // MerrowServer is used directly here because the return value of bind is what the
            // refusal is judged by.
            MerrowServer server(options);
            QCOMPARE(server.bind(), -1);
            return;
        }
        RunningServer server(options);
        QCOMPARE(server.port(), port);
        // A real request shows that the inherited socket is answered, not merely accepted at
        // startup.
        LoopbackHttpClient client(port);
        QCOMPARE(client.get("/v1/app/version").status(), 200);
    }
};

QTEST_GUILESS_MAIN(TestServerStartup)
#include "test_server_startup.moc"
