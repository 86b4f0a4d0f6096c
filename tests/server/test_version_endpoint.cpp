/*
 * Tests the version and download endpoints over HTTP against a server running in the test.
 * Manifests and archives are written to temporary folders, and the options point at the manifest,
 * whose folder also holds the archives. getVersion fetches and parses the version answer for the
 * tests that need it.
 */
#include "LoopbackHttpClient.h"
#include "RunningServer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Returns null JSON when no response arrives and a discarded value when the body is not JSON.
// *status is written only after a response, so callers start it at 0.
json getVersion(int port, int *status = nullptr)
{
    LoopbackHttpClient client(port);
    auto result = client.get("/v1/app/version");
    if (!result) return json();
    if (status) *status = result->status;
    return json::parse(result->body, nullptr, false);
}

} // namespace

class TestVersionEndpoint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutManifestServesTheRunningVersion()
    {
        RunningServer server(RunningServer::loopbackOptions());
        int status = 0;
        const json body = getVersion(server.port(), &status);
        QCOMPARE(status, 200);
        // The whole object is compared, so an additional field would fail as well as a wrong one.
        QVERIFY(body == (json{{"latest_version", MERROW_SERVER_VERSION},
                              {"download_url", ""},
                              {"release_notes", ""}}));
    }

    void manifestIsReadAgainWhenItChanges()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("manifest.json")).toStdString();
        // The temporary stream closes at the end of the statement, so the complete file is on disk
        // before the server is asked.
        std::ofstream(path) << R"({"latest_version": "2.0.0", "download_url": "https://x/a.zip"})";
        ServerOptions options = RunningServer::loopbackOptions();
        options.manifestFile = path;
        RunningServer server(options);
        // This request has to come before the rewrite. Without it, a server that kept the first
        // manifest it read would still pass.
        QCOMPARE(getVersion(server.port())["latest_version"].get<std::string>(), "2.0.0");

        std::ofstream(path) << R"({"latest_version": "2.1.0", "release_notes": "Faster answers"})";
        const json body = getVersion(server.port());
        QCOMPARE(body["latest_version"].get<std::string>(), "2.1.0");
        QCOMPARE(body["release_notes"].get<std::string>(), "Faster answers");

        // Once the file is broken the server must report that with 503, and not go on serving
        // 2.1.0.
        std::ofstream(path) << "not json";
        int status = 0;
        QCOMPARE(getVersion(server.port(), &status)["error"].get<std::string>(),
                 "The version manifest is not available");
        QCOMPARE(status, 503);
    }

    void archivesBesideTheManifestAreServedByPlainName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("status");
        QTest::newRow("archive") << QStringLiteral("MerrowAI-2.0.zip") << 200;
        QTest::newRow("missing archive") << QStringLiteral("MerrowAI-3.0.zip") << 404;
        // The files of this row and the two below do exist on disk, so their 404 must come from
        // the name and not from a missing file.
        QTest::newRow("parent folder") << QStringLiteral("../outside.zip") << 404;
        QTest::newRow("hidden") << QStringLiteral(".hidden.zip") << 404;
        QTest::newRow("not an archive") << QStringLiteral("manifest.json") << 404;
    }
    void archivesBesideTheManifestAreServedByPlainName()
    {
        QFETCH(QString, file);
        QTemporaryDir root;
        // The manifest's folder lies one level below the root, which leaves room for outside.zip
        // beside it as the target of "../".
        QDir(root.path()).mkpath(QStringLiteral("release"));
        const std::string release = root.filePath(QStringLiteral("release")).toStdString();
        std::ofstream(release + "/manifest.json") << R"({"latest_version": "2.0"})";
        const std::string archive(200000, 'z');
        std::ofstream(release + "/MerrowAI-2.0.zip", std::ios::binary) << archive;
        std::ofstream(root.filePath(QStringLiteral("outside.zip")).toStdString()) << "secret";
        std::ofstream(release + "/.hidden.zip") << "hidden";
        ServerOptions options = RunningServer::loopbackOptions();
        options.manifestFile = release + "/manifest.json";
        RunningServer server(options);

        LoopbackHttpClient client(server.port());
        // Encoding lets the name, dots and slash included, arrive as the value of a single query
        // parameter.
        auto result = client.get("/v1/app/download?file=" + percentEncoded(file.toStdString()));
        QVERIFY(result);
        // QTEST compares with the row's "status" column directly, so that column needs no QFETCH.
        QTEST(result->status, "status");
        // A successful download must return all 200000 bytes unchanged.
        if (result->status == 200) QVERIFY(result->body == archive);
    }

    void unknownPathAnswersWithAJsonError()
    {
        RunningServer server(RunningServer::loopbackOptions());
        LoopbackHttpClient client(server.port());
        auto result = client.get("/v1/nothing-here");
        QVERIFY(result);
        QCOMPARE(result->status, 404);
        // A path that no endpoint handles must still answer in the JSON error form, so clients can
        // read each failure the same way.
        QCOMPARE(json::parse(result->body)["error"].get<std::string>(), "Not found");
    }
};

QTEST_GUILESS_MAIN(TestVersionEndpoint)
#include "test_version_endpoint.moc"
