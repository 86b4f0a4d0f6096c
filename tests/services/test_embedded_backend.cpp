/*
 * Runs EmbeddedBackend against real sockets and the real server program to check where the backend
 * ends up, which token guards it and whose server it talks to. A test builds a config and a
 * throwaway settings folder, calls start(), and then waits at two points: waitForAddress() for a
 * settled baseURL(), and the ready signal for a server that answers. The settings folder ties the
 * steps together, since the token file lies beside the settings and a changed address is written
 * back to them. Helper requests over loopback then look at the result from outside.
 */
#include "DesktopUnderTest.h"
#include "FakeUpstream.h"
#include "LoopbackHttpServer.h"
#include "RunningServer.h"
#include "core/AppState.h"
#include "services/BackendFollowsConfig.h"
#include "services/EmbeddedBackend.h"
#include "services/GlobalRelaySyncService.h"
#include "services/GroqService.h"
#include "services/GroqVisionService.h"
#include "services/LocalBackendToken.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Port 0 lets the kernel pick a free port. The probe closes on return, which it must, or the
// server under test could not listen on that port.
int freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Sets the address alone and leaves the other fields at their defaults. Tests that need the
// address to be remembered go through the settings and AppConfig::load instead.
AppConfig configFor(const QString &base)
{
    AppConfig config;
    config.backendBaseURL = base;
    return config;
}

// A user's settings folder: the settings file and, beside it, the backend token; and the
// app's network access the probes go through.
struct UserFolder {
    // Declared before settings, whose path is built from it. Members are destroyed in reverse, so
    // the settings write their last changes while the folder still exists.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(u"MerrowAI.ini"_s), QSettings::IniFormat};
    QNetworkAccessManager network;
    QString serverData() const { return dir.path() + u"/server"_s; }
};

// The status of an HTTP request, 0 without an answer.
int statusOf(QNetworkReply *reply)
{
    const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000);
    // A refused connection finishes too, but carries no status attribute; toInt() on the empty
    // variant gives the same 0 as a timeout.
    const int status =
        finished ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    delete reply;
    return status;
}

// Serves as a probe for life at an address: 200 while a server runs there, 0 when nothing answers.
int versionStatus(const QString &base)
{
    QNetworkAccessManager network;
    return statusOf(network.get(QNetworkRequest(QUrl(base + u"/v1/app/version"_s))));
}

// The status of a chat request over loopback, with or without an Authorization header.
int chatStatus(const QString &base, const QByteArray &authorization)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(base + u"/v1/ai/chat"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
    return statusOf(network.post(request, R"({"model":"m","messages":[]})"));
}

// The addresses a TCP port listens on, as the kernel reports them.
QStringList listeningAddresses(int port)
{
    QProcess ss;
    // Asks for listening TCP sockets, numeric and without a header line, filtered by local port.
    ss.start(u"ss"_s, {u"-Hltn"_s, u"sport = :%1"_s.arg(port)});
    ss.waitForFinished(5000);
    QStringList addresses;
    for (const QString &line : QString::fromLocal8Bit(ss.readAllStandardOutput()).split(u'\n')) {
        const QStringList columns = line.simplified().split(u' ');
        if (columns.size() >= 4) addresses.append(columns.at(3).section(u':', 0, -2));
    }
    return addresses;
}

// Another user's server on the address: it answers every route the app uses and notes
// the path of each request.
class ForeignServer {
public:
    ForeignServer()
        : m_server([this](Router &router) {
              // One fixed body answers all six routes, so a wrongly sent request would succeed
              // quietly and show up only in the noted paths.
              const auto note = [this](const HttpRequest &request) {
                  std::lock_guard lock(m_mutex);
                  m_paths.push_back(request.path);
                  return HttpResponse{200,
                                      "application/json",
                                      {},
                                      R"({"answer":"0123","messages":[],"last_id":0})"};
              };
              for (const char *path : {"/v1/app/identity", "/v1/app/version", "/v1/remote/poll"})
                  router.get(path, note);
              for (const char *path : {"/v1/ai/chat", "/v1/remote/send", "/v1/remote/clear"})
                  router.post(path, note);
          })
    {
    }
    QString baseURL() const { return QString::fromStdString(m_server.baseURL()); }
    std::vector<std::string> paths()
    {
        // The copy is made under the lock, so the caller can walk through it while the server goes
        // on noting requests.
        std::lock_guard lock(m_mutex);
        return m_paths;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
    // Declared last because its handlers use the mutex and the list: both exist before the server
    // starts and outlive it on destruction.
    LoopbackHttpServer m_server;
};

} // namespace

class TestEmbeddedBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsTheServerWhenNothingAnswersAndStopsIt()
    {
        UserFolder user;
        const QString base = u"http://127.0.0.1:%1"_s.arg(freeLoopbackPort());
        EmbeddedBackend backend(configFor(base), QStringLiteral(MERROW_SERVER_EXECUTABLE),
                                user.network, user.settings, user.serverData());
        // The spy is attached before start(), so that a ready signal cannot be missed.
        QSignalSpy ready(&backend, &EmbeddedBackend::ready);
        backend.start();
        // Settles the address, which does not yet mean that a server answers there; the wait for
        // ready covers that.
        backend.waitForAddress();
        QCOMPARE(backend.baseURL(), base);
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
        QCOMPARE(backend.state(), EmbeddedBackend::State::Ready);
        QVERIFY(backend.startedChild());
        QCOMPARE(versionStatus(base), 200);

        // The user's token, kept owner-only, is needed for chat even on loopback.
        QFile tokenFile(LocalBackendToken::fileBeside(user.settings));
        // Qt also reports the current user's own access through the ReadUser and WriteUser flags.
        // They are masked out, so that a group, other or execute bit still makes the comparison
        // fail.
        QCOMPARE(tokenFile.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        // Loading an existing file returns the token stored in it, which shows that the backend
        // uses the one on disk.
        QCOMPARE(LocalBackendToken::loadOrCreate(tokenFile.fileName()), backend.token());
        QVERIFY(backend.token().size() >= 43);
        QCOMPARE(chatStatus(base, {}), 401);
        QCOMPARE(chatStatus(base, "Bearer not-the-token"), 401);
        QVERIFY(chatStatus(base, "Bearer " + backend.token().toLatin1()) != 401);

        backend.stop();
        QVERIFY(!backend.startedChild());
        // The process has to be gone as well as the flag: a child left running would still answer
        // 200 here.
        QCOMPARE(versionStatus(base), 0);
    }

    // Held (as over the HUD's first frame): the address is settled and listens, no server
    // runs, and a request made meanwhile is answered once the launch is released.
    void aHeldLaunchServesWhatWaitedOnceReleased()
    {
        UserFolder user;
        const int port = freeLoopbackPort();
        EmbeddedBackend backend(configFor(u"http://127.0.0.1:%1"_s.arg(port)),
                                QStringLiteral(MERROW_SERVER_EXECUTABLE), user.network,
                                user.settings, user.serverData());
        QSignalSpy ready(&backend, &EmbeddedBackend::ready);
        // Has to come before start(), which would otherwise be free to launch the server at once.
        backend.holdLaunch();
        backend.start();
        backend.waitForAddress();
        QVERIFY(!backend.startedChild());

        QTcpSocket early;
        // Connecting succeeds with no child running, so the listening socket must exist before the
        // launch. The request then waits on that connection until a server reads it.
        early.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(early.waitForConnected(5000));
        early.write("GET /v1/app/version HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QVERIFY(early.waitForBytesWritten(5000));
        QVERIFY(!backend.startedChild());

        backend.releaseLaunch();
        // Checked with no event loop in between: releaseLaunch() itself must start the child.
        QVERIFY(backend.startedChild());
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
        // The answer arrives on the connection opened before the launch, so the child has taken
        // over the waiting client rather than opened a fresh socket.
        QTRY_VERIFY_WITH_TIMEOUT(early.canReadLine(), 5000);
        QVERIFY(early.readLine().startsWith("HTTP/1.1 200"));
    }

    // A port free when the app asked and taken before our server could listen there (here:
    // bound by another socket that does not listen, so nothing answers and nobody else can
    // listen on it): ours serves on another port, and the app takes that address.
    void aPortTakenAfterTheProbeMovesOurServer()
    {
        // Stays open until the backend has stopped, which keeps the port occupied for the whole
        // test.
        const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        // The bind used port 0, so the number the kernel chose has to be read back. It comes in
        // network byte order, hence the ntohs below.
        QVERIFY(::getsockname(taken, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        const QString base = u"http://127.0.0.1:%1"_s.arg(ntohs(address.sin_port));
        // Confirms the setup: a bound socket that does not listen refuses connections, so the
        // backend's probe finds nobody.
        QCOMPARE(versionStatus(base), 0);

        UserFolder user;
        // The address goes through the settings this time, because the move to another port has to
        // be stored there and is read back at the end.
        user.settings.setValue(u"Config/backendBaseURL"_s, base);
        EmbeddedBackend backend(AppConfig::load(user.settings),
                                QStringLiteral(MERROW_SERVER_EXECUTABLE), user.network,
                                user.settings, user.serverData());
        QSignalSpy ready(&backend, &EmbeddedBackend::ready);
        backend.start();
        backend.waitForAddress();
        const QString own = backend.baseURL();
        QVERIFY2(own != base && own.startsWith(u"http://127.0.0.1:"_s), qPrintable(own));
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
        QCOMPARE(versionStatus(own), 200);
        // The new address was saved, so the next start of the app begins there.
        QCOMPARE(AppConfig::load(user.settings).backendBaseURL, own);
        backend.stop();
        ::close(taken);
    }

    void aTokenFileOpenToOthersIsReplaced()
    {
        UserFolder user;
        const QString file = LocalBackendToken::fileBeside(user.settings);
        const QString first = LocalBackendToken::loadOrCreate(file);
        QCOMPARE(LocalBackendToken::loadOrCreate(file), first);
        // Others can now read the file, so its token no longer counts as secret. Tightening the
        // permissions alone would not do: loading must produce a different token and also close
        // the file again.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        const QString second = LocalBackendToken::loadOrCreate(file);
        QVERIFY(second != first);
        QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
    }

    void aForeignServerAtTheAddressGetsNothing()
    {
        ForeignServer foreign;
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"four"}));
        // Set around the launch only. A child process receives its environment when it starts, and
        // servers launched by later tests must not inherit an upstream that ends with this test.
        qputenv("MERROW_UPSTREAM", upstream.baseUrl().c_str());
        UserFolder user;
        user.settings.setValue(u"Config/backendBaseURL"_s, foreign.baseURL());
        EmbeddedBackend backend(AppConfig::load(user.settings),
                                QStringLiteral(MERROW_SERVER_EXECUTABLE), user.network,
                                user.settings, user.serverData());
        QSignalSpy ready(&backend, &EmbeddedBackend::ready);
        backend.start();
        backend.waitForAddress();
        qunsetenv("MERROW_UPSTREAM");
        const QString own = backend.baseURL();
        QVERIFY(own != foreign.baseURL());
        QVERIFY(own.startsWith(u"http://127.0.0.1:"_s));
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
        QVERIFY(backend.startedChild());

        // The whole desktop on the settled address: a question with an image, and the relay.
        DesktopUnderTest desktop(own.toStdString(), backend.token());
        // An empty error means the whole path worked: desktop to own server with the right token,
        // and from there to the fake provider.
        const QFuture<void> typed = desktop.chat.askStreaming(u"What is 2+2?"_s, std::nullopt,
                                                              desktop.state.selectedModel(),
                                                              desktop.state.systemPrompt(), {});
        QTRY_VERIFY_WITH_TIMEOUT(typed.isFinished(), 10000);
        QCOMPARE(DesktopUnderTest::errorOf(typed), std::nullopt);
        GroqVisionService vision(desktop.state, desktop.chat);
        const QFuture<void> snipped =
            vision.analyzeImage(u"/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAP8="_s);
        QTRY_VERIFY_WITH_TIMEOUT(snipped.isFinished(), 10000);
        QCOMPARE(DesktopUnderTest::errorOf(snipped), std::nullopt);
        // The image question came last, so this is the answer to it.
        QCOMPARE(desktop.conversation().last(), u"assistant: four"_s);
        GlobalRelaySyncService relay(desktop.state, desktop.settings, user.network, own);
        QSignalSpy polled(&relay, &GlobalRelaySyncService::pollFinished);
        relay.start();
        QTRY_COMPARE_WITH_TIMEOUT(polled.size(), 1, 10000);
        // The signal's first argument is the HTTP status, so the poll was accepted by our own
        // server.
        QCOMPARE(polled.first().first().toInt(), 200);
        relay.sendLiveChatMessageFromMac(u"hello"_s);
        // Waits until the post is done; otherwise a message sent to the wrong server might not
        // have been noted yet when the paths are read.
        QTRY_VERIFY(!relay.hasPendingPosts());
        relay.stop();

        // The other user's server was asked who it is, and nothing else.
        for (const std::string &path : foreign.paths())
            QCOMPARE(path, std::string("/v1/app/identity"));
        // The loop above also passes on an empty list, so this makes sure that the foreign server
        // was probed at all.
        QVERIFY(!foreign.paths().empty());
        // The typed question and the image question; relay traffic does not reach the provider.
        QCOMPARE(upstream.received().size(), std::size_t(2));

        // The next start goes straight to the remembered address.
        backend.stop();
        // Both addresses are remembered: the one now in use and the one it replaces.
        const AppConfig next = AppConfig::load(user.settings);
        QCOMPARE(next.backendBaseURL, own);
        QCOMPARE(next.backendStandsFor, foreign.baseURL());
        const std::size_t asked = foreign.paths().size();
        // No question is asked in this second run, so it needs no provider. The count taken before
        // it must not grow, which means the foreign server is not even probed again.
        EmbeddedBackend again(next, QStringLiteral(MERROW_SERVER_EXECUTABLE), user.network,
                              user.settings, user.serverData());
        QSignalSpy readyAgain(&again, &EmbeddedBackend::ready);
        again.start();
        QTRY_COMPARE_WITH_TIMEOUT(readyAgain.size(), 1, 10000);
        QCOMPARE(again.baseURL(), own);
        QCOMPARE(foreign.paths().size(), asked);
    }

    void sharingOnTheLocalNetworkKeepsChatBehindTheToken()
    {
        UserFolder user;
        const QString base = u"http://127.0.0.1:%1"_s.arg(freeLoopbackPort());
        user.settings.setValue(u"Config/backendBaseURL"_s, base);
        user.settings.setValue(u"Config/shareOnLocalNetwork"_s, true);
        // Sharing needs a token before there is a backend, so this way of loading already provides
        // one. The backend must adopt it instead of making its own, or a client using the config's
        // token would be turned away.
        const AppConfig config = AppConfig::loadPreparingSharing(user.settings);
        QVERIFY(config.backendToken.size() >= 43);

        EmbeddedBackend backend(config, QStringLiteral(MERROW_SERVER_EXECUTABLE), user.network,
                                user.settings, user.serverData());
        QSignalSpy ready(&backend, &EmbeddedBackend::ready);
        backend.start();
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
        QCOMPARE(backend.token(), config.backendToken);

        // Asked over loopback only: the server listens on every interface now.
        QCOMPARE(chatStatus(base, {}), 401);
        QCOMPARE(chatStatus(base, "Bearer not-the-token"), 401);
        QVERIFY(chatStatus(base, "Bearer " + config.backendToken.toLatin1()) != 401);
        QCOMPARE(versionStatus(base), 200);
        backend.stop();
    }

    // The phone tab's switch: the running server starts again on every interface, with
    // the chat behind the token the config now holds.
    void theShareSwitchRestartsTheServerOnEveryInterface()
    {
        UserFolder user;
        const int port = freeLoopbackPort();
        const QString base = u"http://127.0.0.1:%1"_s.arg(port);
        user.settings.setValue(u"Config/backendBaseURL"_s, base);
        AppState state(user.settings, AppConfig::load(user.settings));
        EmbeddedBackend backend(state.config(), QStringLiteral(MERROW_SERVER_EXECUTABLE),
                                user.network, user.settings, user.serverData());
        QNetworkAccessManager network;
        GroqService chat(state, network, state.config());
        // Ties the three together: a later change in the state reaches the backend and the chat
        // with no further call from the test.
        makeBackendFollowConfig(state, backend, chat);
        QSignalSpy ready(&backend, &EmbeddedBackend::ready);
        backend.start();
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
        QCOMPARE(listeningAddresses(port), QStringList{u"127.0.0.1"_s});

        state.setShareOnLocalNetwork(true);
        // A second ready signal marks the restart. Waiting for it matters, since until then the
        // old server may still hold the port on loopback.
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, 10000);
        // The restart keeps the port and changes the interface, so base stays valid for the
        // requests below.
        QCOMPARE(listeningAddresses(port), QStringList{u"0.0.0.0"_s});
        QVERIFY(user.settings.value(u"Config/shareOnLocalNetwork"_s).toBool());
        QCOMPARE(chatStatus(base, {}), 401);
        QVERIFY(chatStatus(base, "Bearer " + backend.token().toLatin1()) != 401);
        QCOMPARE(state.config().backendToken, backend.token());
        // A machine without a network address has nothing to put in the link, so the check is left
        // out there. Otherwise the link must not start with the loopback address, which a phone
        // could not reach.
        if (!AppConfig::localNetworkAddress().isEmpty())
            QVERIFY(!state.pairingLink().startsWith(base));
        backend.stop();
    }

    void ourOwnRunningServerIsUsed_data()
    {
        QTest::addColumn<bool>("sameToken");
        QTest::newRow("ours: answers with the user's token") << true;
        QTest::newRow("another user's merrow-server") << false;
    }
    // The token decides, not the kind of server: both rows run the same RunningServer. With the
    // user's token no child starts and the address stays; with another token a child starts and
    // the address changes.
    void ourOwnRunningServerIsUsed()
    {
        QFETCH(bool, sameToken);
        UserFolder user;
        ServerOptions options = RunningServer::loopbackOptions();
        // loadOrCreate() writes the token file here, before the backend exists, so the backend
        // later reads the very token this server was given.
        options.token =
            sameToken
                ? LocalBackendToken::loadOrCreate(LocalBackendToken::fileBeside(user.settings))
                      .toStdString()
                : std::string("someone-elses-token-0123456789abcdefghijklmnop");
        RunningServer server(options);
        const QString base = QString::fromStdString(server.baseUrl());
        EmbeddedBackend backend(configFor(base), QStringLiteral(MERROW_SERVER_EXECUTABLE),
                                user.network, user.settings, user.serverData());
        QSignalSpy ready(&backend, &EmbeddedBackend::ready);
        backend.start();
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
        QCOMPARE(backend.startedChild(), !sameToken);
        QCOMPARE(backend.baseURL() == base, sameToken);
    }

    void onlyLocalAddressesAreServed_data()
    {
        // To count as local, an address needs plain http, an explicit port and a loopback host.
        // The https and no-port rows are on loopback and still refused.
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
        // Local rows end here, so no server is started on their fixed ports.
        if (local) return;
        UserFolder user;
        AppConfig config = configFor(base);
        config.backendToken = u"configured"_s;
        EmbeddedBackend backend(config, QStringLiteral(MERROW_SERVER_EXECUTABLE), user.network,
                                user.settings);
        backend.start();
        backend.waitForAddress();
        // For a non-local address the backend only passes the configuration on: address and token
        // stay as configured, no child runs and no token file is created.
        QCOMPARE(backend.state(), EmbeddedBackend::State::NotLocal);
        QVERIFY(!backend.startedChild());
        QCOMPARE(backend.baseURL(), base);
        QCOMPARE(backend.token(), u"configured"_s);
        QVERIFY(!QFile::exists(LocalBackendToken::fileBeside(user.settings)));
    }

    void aMissingProgramIsReported()
    {
        UserFolder user;
        EmbeddedBackend backend(configFor(u"http://127.0.0.1:%1"_s.arg(freeLoopbackPort())),
                                user.dir.path() + u"/no-such-server"_s, user.network, user.settings,
                                user.serverData());
        QSignalSpy failed(&backend, &EmbeddedBackend::failed);
        backend.start();
        // The wait runs the event loop, as the failure need not be known by the time start()
        // returns.
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(failed.first().first().toString().contains(u"could not be started"_s));
        QCOMPARE(backend.state(), EmbeddedBackend::State::Failed);
    }
};

// No window is needed here either; the event loop of a QCoreApplication is enough for sockets and
// child processes.
QTEST_GUILESS_MAIN(TestEmbeddedBackend)
#include "test_embedded_backend.moc"
