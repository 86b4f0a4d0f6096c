/*
 * Exercises version ordering, manifest parsing and the update check itself, from pure functions up
 * to real HTTP over loopback. The data-driven tests pair a _data slot, which fills a table, with a
 * slot of the same base name that runs once per row. Check tests build a server or a dead address,
 * hand its base URL to an UpdateService, start a check and spin the event loop until the returned
 * future finishes. Only then do they read the service's flag, status and offer. No state is shared
 * between tests, since each builds its own network manager, service and server.
 */
#include "LoopbackHttpServer.h"
#include "RunningServer.h"
#include "services/UpdateService.h"
#include "services/VersionManifest.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

using namespace Qt::StringLiterals;

namespace {

// Checks only: nothing here is ever installed.
const UpdateService::Installation kNotInstalled{QString(), 0, [] {}};

// A loopback server whose "/v1/app/version" answers with `body`.
std::unique_ptr<LoopbackHttpServer> versionServer(const QByteArray &body)
{
    // Both lambdas hold their own copy of the body, because the handler runs on later requests,
    // after this function's reference may have gone.
    return std::make_unique<LoopbackHttpServer>([body](Router &router) {
        router.get("/v1/app/version", [body](const HttpRequest &) {
            return HttpResponse{200, "application/json", {}, body.toStdString()};
        });
    });
}

// Polls while running the event loop, which network replies need in order to arrive; a blocking
// wait on this thread would stall the check. The return type has to stay void, since the macro
// leaves with a bare return after 10 seconds.
void waitFor(const QFuture<void> &future)
{
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 10000);
}

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionOrdering_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Parts compare as numbers, not text: 10 beats 9 here, although "1.10" sorts before "1.9"
        // as a string.
        QTest::newRow("1.10 after 1.9") << u"1.10"_s << u"1.9"_s << 1;
        QTest::newRow("1.10.0 after 1.9.5") << u"1.10.0"_s << u"1.9.5"_s << 1;
        QTest::newRow("2.0 after 1.9.9") << u"2.0"_s << u"1.9.9"_s << 1;
        // When all shared parts are equal, the version with more parts is the later one, even if
        // the extra part is zero.
        QTest::newRow("1.0 before 1.0.0") << u"1.0"_s << u"1.0.0"_s << -1;
        QTest::newRow("equal") << u"1.0.0"_s << u"1.0.0"_s << 0;
        QTest::newRow("leading zeros are the same number") << u"1.01"_s << u"1.1"_s << 0;
        QTest::newRow("letters by code point") << u"1.0b"_s << u"1.0a"_s << 1;
        // Upper case sorts first by code point: B is 66 and a is 97.
        QTest::newRow("case-sensitive") << u"1.0B"_s << u"1.0a"_s << -1;
        // This 20-digit part exceeds the signed 64-bit maximum of 9223372036854775807, so a plain
        // conversion to such an integer would not do.
        QTest::newRow("long numbers") << u"1.12345678901234567890"_s << u"1.9"_s << 1;
    }
    void versionOrdering()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(compareVersions(a, b), order);
        // Swapping the arguments must flip the sign. Both comparisons are exact, so results have
        // to be -1, 0 or 1, not just any negative or positive number.
        QCOMPARE(compareVersions(b, a), -order);
    }

    void manifestParsing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("download");
        QTest::addColumn<QString>("notes");
        // In a raw string the \n and \t reach the parser as JSON escapes and become real
        // whitespace only once decoded. That whitespace is trimmed from the version and address
        // but kept in the notes.
        QTest::newRow("trimmed version and address, notes as sent")
            << R"({"latest_version": " 1.4.0\n", "download_url": " u\t", "release_notes": " n\n"})"_ba
            << u"1.4.0"_s << u"u"_s << u" n\n"_s;
        QTest::newRow("empty address")
            << R"({"latest_version": "1.4.0", "download_url": "", "release_notes": "n"})"_ba
            << u"1.4.0"_s << QString() << u"n"_s;
        // Unusable input yields defaults, version 1.0.0 and empty texts, instead of an error.
        QTest::newRow("not JSON") << "<html>busy</html>"_ba << u"1.0.0"_s << QString() << QString();
        // A member of the wrong type counts as absent and gets its default; the number 2 is not
        // turned into the version "2".
        QTest::newRow("members that are no strings")
            << R"({"latest_version": 2, "download_url": null, "release_notes": ["x"], "other": 1})"_ba
            << u"1.0.0"_s << QString() << QString();
        QTest::newRow("an array") << R"(["1.4.0"])"_ba << u"1.0.0"_s << QString() << QString();
    }
    void manifestParsing()
    {
        QFETCH(QByteArray, body);
        const VersionManifest manifest = VersionManifest::parse(body);
        QTEST(manifest.latestVersion, "latest");
        QTEST(manifest.downloadURL, "download");
        QTEST(manifest.releaseNotes, "notes");
    }

    void checkStatus_data()
    {
        QTest::addColumn<QByteArray>("body"); // empty: nothing answers
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("status");
        const QByteArray offer =
            R"({"latest_version": " 1.4.0\n", "download_url": "u", "release_notes": "n"})";
        QTest::newRow("update, visible") << offer << u"1.3.9"_s << false << true
                                         << u"Update v1.4.0 available"_s;
        QTest::newRow("update, silent") << offer << u"1.3.9"_s << true << true
                                        << u"Update v1.4.0 available"_s;
        QTest::newRow("same version, visible")
            << offer << u"1.4.0"_s << false << false << u"You're on the latest version (v1.4.0)"_s;
        QTest::newRow("same version, silent") << offer << u"1.4.0"_s << true << false << QString();
        // A higher version alone is no offer: 9.0 beats 1.0.0, yet without an address the result
        // reads as up to date.
        QTest::newRow("no address")
            << R"({"latest_version": "9.0", "download_url": ""})"_ba << u"1.0.0"_s << false
            << false << u"You're on the latest version (v1.0.0)"_s;
        // Two defaults meet here: the empty running version becomes 1.0.0 and so does the
        // unparsable manifest, so they compare equal and no update is found.
        QTest::newRow("not JSON") << "oops"_ba << QString() << false << false
                                  << u"You're on the latest version (v1.0.0)"_s;
        QTest::newRow("1.9 to 1.10") << R"({"latest_version": "1.10", "download_url": "u"})"_ba
                                     << u"1.9"_s << true << true << u"Update v1.10 available"_s;
        QTest::newRow("1.0 to 1.0.0") << R"({"latest_version": "1.0.0", "download_url": "u"})"_ba
                                      << u"1.0"_s << true << true << u"Update v1.0.0 available"_s;
        QTest::newRow("failed, visible") << QByteArray() << u"1.0.0"_s << false << false
                                         << u"Update check failed"_s;
        QTest::newRow("failed, silent") << QByteArray() << u"1.0.0"_s << true << false << QString();
    }
    void checkStatus()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, running);
        QFETCH(bool, silent);
        // Declared outside the branch so that the server outlives it and can still answer when the
        // check runs.
        std::unique_ptr<LoopbackHttpServer> server;
        QString base;
        if (body.isEmpty()) {
            // The port is read while listening, then released as the socket leaves this block, so
            // the later request is refused.
            QTcpServer closed; // a port that was free a moment ago: nothing answers there
            closed.listen(QHostAddress::LocalHost);
            base = u"http://127.0.0.1:%1"_s.arg(closed.serverPort());
        } else {
            server = versionServer(body);
            base = QString::fromStdString(server->baseURL());
        }
        QNetworkAccessManager network;
        UpdateService updates(network, base, running, kNotInstalled);
        QCOMPARE(updates.currentVersion(), running.isEmpty() ? u"1.0.0"_s : running);
        // The spies must exist before the check starts, or they would miss the first change, which
        // happens inside the call.
        QSignalSpy checking(&updates, &UpdateService::isCheckingChanged);
        QSignalSpy status(&updates, &UpdateService::updateStatusChanged);

        const QFuture<void> check = updates.checkForUpdates(silent);
        QVERIFY(updates.isChecking());
        if (!silent) QCOMPARE(updates.updateStatus(), u"Checking for updates..."_s);
        waitFor(check);
        QVERIFY(!updates.isChecking());
        // One change to true and one back to false, on success and failure alike.
        QCOMPARE(checking.size(), 2);
        QTEST(updates.updateAvailable(), "available");
        QTEST(updates.updateStatus(), "status");
        // A silent check with nothing to offer must not touch the status even briefly; comparing
        // only the final text would miss a passing "Checking for updates...".
        if (silent && updates.updateStatus().isEmpty()) QCOMPARE(status.size(), 0);
        if (updates.updateAvailable()) {
            QCOMPARE(updates.downloadURL(), u"u"_s);
        } else {
            // Without an offer the manifest's version is not kept: in the "same version" rows the
            // server sends 1.4.0, yet latestVersion() stays empty.
            QCOMPARE(updates.latestVersion(), QString());
            QCOMPARE(updates.downloadURL(), QString());
        }
    }

    // A later check that finds nothing, or fails, keeps what an earlier one offered,
    // apart from the flag (the real server, its manifest file rewritten in between).
    void laterChecksKeepTheOffer()
    {
        QTemporaryDir dir;
        const std::string manifest = dir.filePath(u"manifest.json"_s).toStdString();
        // The temporary stream closes at the end of the statement, so the whole text is on disk
        // before the server is started.
        std::ofstream(manifest)
            << R"({"latest_version": "2.0", "download_url": "http://x/a.zip", "release_notes": "n"})";
        ServerOptions options = RunningServer::loopbackOptions();
        options.manifestFile = manifest;
        auto server = std::make_unique<RunningServer>(options);
        QNetworkAccessManager network;
        UpdateService updates(network, QString::fromStdString(server->baseUrl()), u"1.0"_s,
                              kNotInstalled);
        waitFor(updates.checkForUpdates(true));
        QVERIFY(updates.updateAvailable());

        // The same service now sees version 1.0, equal to the running one, with a different
        // address. Finding a.zip at the end therefore shows that this answer did not overwrite the
        // offer.
        std::ofstream(manifest) << R"({"latest_version": "1.0", "download_url": "http://x/b.zip"})";
        waitFor(updates.checkForUpdates(false));
        QVERIFY(!updates.updateAvailable());
        QCOMPARE(updates.updateStatus(), u"You're on the latest version (v1.0)"_s);

        // Destroying the server leaves the service with an address where nothing answers, which
        // makes the third check fail.
        server.reset();
        waitFor(updates.checkForUpdates(false));
        QCOMPARE(updates.updateStatus(), u"Update check failed"_s);
        QCOMPARE(updates.latestVersion(), u"2.0"_s);
        QCOMPARE(updates.downloadURL(), u"http://x/a.zip"_s);
        QCOMPARE(updates.releaseNotes(), u"n"_s);
    }

    void invalidAddressEndsTheCheckWithoutStatus()
    {
        QNetworkAccessManager network;
        UpdateService updates(network, u"not an address"_s, u"1.0.0"_s, kNotInstalled);
        const QFuture<void> check = updates.checkForUpdates(false);
        // No waiting here: the future must already be finished when the call returns, without the
        // event loop having run.
        QVERIFY(check.isFinished());
        QVERIFY(!updates.isChecking());
        QCOMPARE(updates.updateStatus(), u"Checking for updates..."_s);
    }
};

// Supplies a main with a core application, enough for the event loop and networking without a
// display. The .moc include below is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
