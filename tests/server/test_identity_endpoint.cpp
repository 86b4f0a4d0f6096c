/*
 * Checks that the server answers a caller's nonce with a value derived from its token, and that
 * the token itself stays out of the reply. Each row starts a server with its token and sends one
 * query; a good answer is compared with challengeAnswer() computed here from the same inputs.
 */
#include "LoopbackHttpClient.h"
#include "RunningServer.h"
#include "identity/IdentityChallenge.h"

#include <QTest>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {
const std::string kToken = "the-users-token-0123456789abcdefghijklmnopq";
const std::string kNonce = "aRandomNonce_0123456789-abc";
} // namespace

class TestIdentityEndpoint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersWithAnHmacUnderTheToken_data()
    {
        QTest::addColumn<std::string>("token");
        QTest::addColumn<std::string>("query");
        QTest::addColumn<int>("status");
        QTest::newRow("answered") << kToken << "?nonce=" + kNonce << 200;
        QTest::newRow("no nonce") << kToken << std::string() << 400;
        QTest::newRow("short nonce") << kToken << std::string("?nonce=abc") << 400;
        // "%2F" is an escaped slash, a character of plain base64 that base64url replaces.
        QTest::newRow("not base64url") << kToken << "?nonce=" + kNonce + "%2F" << 400;
        QTest::newRow("no token configured") << std::string() << "?nonce=" + kNonce << 404;
    }
    void answersWithAnHmacUnderTheToken()
    {
        QFETCH(std::string, token);
        QFETCH(std::string, query);
        QFETCH(int, status);
        ServerOptions options = RunningServer::loopbackOptions();
        options.token = token;
        RunningServer server(options);
        LoopbackHttpClient client(server.port());
        auto result = client.get("/v1/app/identity" + query);
        QVERIFY(result);
        QCOMPARE(result->status, status);
        const json body = json::parse(result->body);
        // Refusals carry an "error" string and no answer, so the row ends here.
        if (status != 200) {
            QVERIFY(body["error"].is_string());
            return;
        }
        // The port is part of the input, so it has to be the running server's.
        QCOMPARE(body["answer"].get<std::string>(),
                 *identity::challengeAnswer(kToken, server.port(), kNonce));
        QVERIFY(result->body.find(kToken) == std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestIdentityEndpoint)
#include "test_identity_endpoint.moc"
