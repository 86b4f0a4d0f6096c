#include "RunningServer.h"
#include "core/AppState.h"
#include "services/EmbeddedBackend.h"

#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

int freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

AppConfig configFor(const QString &base)
{
    AppConfig config;
    config.backendBaseURL = base;
    return config;
}

// Whether an HTTP server answers the version address right now.
bool answers(const QString &base)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(base + u"/v1/app/version"_s)));
    QTest::qWaitFor([reply] { return reply->isFinished(); }, 3000);
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    delete reply;
    return answered;
}

// The status of a chat request over loopback, with or without an Authorization header.
int chatStatus(const QString &base, const QByteArray &authorization)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(base + u"/v1/ai/chat"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
    QNetworkReply *reply = network.post(request, R"({"model":"m","messages":[]})");
    QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

// The addresses a TCP port listens on, as the kernel reports them.
QStringList listeningAddresses(int port)
{
    QProcess ss;
    ss.start(u"ss"_s, {u"-Hltn"_s, u"sport = :%1"_s.arg(port)});
    ss.waitForFinished(5000);
    QStringList addresses;
    for (const QString &line : QString::fromLocal8Bit(ss.readAllStandardOutput()).split(u'\n')) {
        const QStringList columns = line.simplified().split(u' ');
        if (columns.size() >= 4) addresses.append(columns.at(3).section(u':', 0, -2));
    }
    return addresses;
}

} // namespace

class TestEmbeddedBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsTheServerWhenNothingAnswersAndStopsIt()
    {
        QTemporaryDir data;
        const QString base = u"http://127.0.0.1:%1"_s.arg(freeLoopbackPort());
        EmbeddedBackend backend(configFor(base), QStringLiteral(MERROW_SERVER_EXECUTABLE),
                                data.path() + u"/server"_s);
        QSignalSpy ready(&backend, &EmbeddedBackend::ready);
        backend.start();
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
        QCOMPARE(backend.state(), EmbeddedBackend::State::Ready);
        QVERIFY(backend.startedChild());
        QVERIFY(answers(base));

        backend.stop();
        QVERIFY(!backend.startedChild());
        QVERIFY(!answers(base));
    }

    void sharingOnTheLocalNetworkKeepsChatBehindTheToken()
    {
        QTemporaryDir data;
        QSettings settings(data.filePath(u"settings.ini"_s), QSettings::IniFormat);
        const QString base = u"http://127.0.0.1:%1"_s.arg(freeLoopbackPort());
        settings.setValue(u"Config/backendBaseURL"_s, base);
        settings.setValue(u"Config/shareOnLocalNetwork"_s, true);
        const AppConfig config = AppConfig::loadPreparingSharing(settings);
        QVERIFY(config.backendToken.size() >= 43);

        EmbeddedBackend backend(config, QStringLiteral(MERROW_SERVER_EXECUTABLE),
                                data.path() + u"/server"_s);
        QSignalSpy ready(&backend, &EmbeddedBackend::ready);
        backend.start();
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);

        // Asked over loopback only: the server listens on every interface now.
        QCOMPARE(chatStatus(base, {}), 401);
        QCOMPARE(chatStatus(base, "Bearer not-the-token"), 401);
        QVERIFY(chatStatus(base, "Bearer " + config.backendToken.toLatin1()) != 401);
        QVERIFY(answers(base));
        backend.stop();
    }

    // The phone tab's switch: the running server starts again on every interface, with
    // the chat behind the token the config now holds.
    void theShareSwitchRestartsTheServerOnEveryInterface()
    {
        QTemporaryDir data;
        QSettings settings(data.filePath(u"settings.ini"_s), QSettings::IniFormat);
        const int port = freeLoopbackPort();
        const QString base = u"http://127.0.0.1:%1"_s.arg(port);
        settings.setValue(u"Config/backendBaseURL"_s, base);
        AppState state(settings, AppConfig::loadPreparingSharing(settings));
        EmbeddedBackend backend(state.config(), QStringLiteral(MERROW_SERVER_EXECUTABLE),
                                data.path() + u"/server"_s);
        connect(&state, &AppState::configChanged, &backend,
                [&] { backend.restart(state.config()); });
        QSignalSpy ready(&backend, &EmbeddedBackend::ready);
        backend.start();
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
        QCOMPARE(listeningAddresses(port), QStringList{u"127.0.0.1"_s});

        state.setShareOnLocalNetwork(true);
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, 10000);
        QCOMPARE(listeningAddresses(port), QStringList{u"0.0.0.0"_s});
        QVERIFY(settings.value(u"Config/shareOnLocalNetwork"_s).toBool());
        QCOMPARE(chatStatus(base, {}), 401);
        QVERIFY(chatStatus(base, "Bearer " + state.config().backendToken.toLatin1()) != 401);
        if (!AppConfig::localNetworkAddress().isEmpty())
            QVERIFY(!state.pairingLink().startsWith(base));
        backend.stop();
    }

    void leavesAnAnsweringBackendAlone()
    {
        RunningServer server(RunningServer::loopbackOptions());
        EmbeddedBackend backend(configFor(QString::fromStdString(server.baseUrl())),
                                QStringLiteral(MERROW_SERVER_EXECUTABLE), QString());
        QSignalSpy ready(&backend, &EmbeddedBackend::ready);
        backend.start();
        QTRY_COMPARE(ready.size(), 1);
        QVERIFY(!backend.startedChild());
    }

    void onlyLocalAddressesAreServed_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("local");
        QTest::newRow("built-in") << u"http://127.0.0.1:8787"_s << true;
        QTest::newRow("localhost") << u"http://localhost:9000"_s << true;
        QTest::newRow("ipv6 loopback") << u"http://[::1]:8787"_s << true;
        QTest::newRow("https") << u"https://127.0.0.1:8787"_s << false;
        QTest::newRow("no port") << u"http://127.0.0.1"_s << false;
        QTest::newRow("lan") << u"http://192.168.1.20:8787"_s << false;
        QTest::newRow("remote") << u"https://api.example.com"_s << false;
    }

    void onlyLocalAddressesAreServed()
    {
        QFETCH(QString, base);
        QFETCH(bool, local);
        QCOMPARE(EmbeddedBackend::isLocalAddress(QUrl(base)), local);
        if (local) return;
        EmbeddedBackend backend(configFor(base), QStringLiteral(MERROW_SERVER_EXECUTABLE),
                                QString());
        backend.start();
        QCOMPARE(backend.state(), EmbeddedBackend::State::NotLocal);
        QVERIFY(!backend.startedChild());
    }

    void aMissingProgramIsReported()
    {
        QTemporaryDir data;
        EmbeddedBackend backend(configFor(u"http://127.0.0.1:%1"_s.arg(freeLoopbackPort())),
                                data.path() + u"/no-such-server"_s, data.path());
        QSignalSpy failed(&backend, &EmbeddedBackend::failed);
        backend.start();
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(failed.first().first().toString().contains(u"could not be started"_s));
        QCOMPARE(backend.state(), EmbeddedBackend::State::Failed);
    }
};

QTEST_GUILESS_MAIN(TestEmbeddedBackend)
#include "test_embedded_backend.moc"
