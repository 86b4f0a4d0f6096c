#include "RunningServer.h"

#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <httplib.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

json getVersion(int port, int *status = nullptr)
{
    httplib::Client client("127.0.0.1", port);
    auto result = client.Get("/v1/app/version");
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
        QVERIFY(body == (json{{"latest_version", MERROW_SERVER_VERSION},
                              {"download_url", ""},
                              {"release_notes", ""}}));
    }

    void manifestIsReadAgainWhenItChanges()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("manifest.json")).toStdString();
        std::ofstream(path) << R"({"latest_version": "2.0.0", "download_url": "https://x/a.zip"})";
        ServerOptions options = RunningServer::loopbackOptions();
        options.manifestFile = path;
        RunningServer server(options);
        QCOMPARE(getVersion(server.port())["latest_version"].get<std::string>(), "2.0.0");

        std::ofstream(path) << R"({"latest_version": "2.1.0", "release_notes": "Faster answers"})";
        const json body = getVersion(server.port());
        QCOMPARE(body["latest_version"].get<std::string>(), "2.1.0");
        QCOMPARE(body["release_notes"].get<std::string>(), "Faster answers");

        std::ofstream(path) << "not json";
        int status = 0;
        QCOMPARE(getVersion(server.port(), &status)["error"].get<std::string>(),
                 "The version manifest is not available");
        QCOMPARE(status, 503);
    }

    void unknownPathAnswersWithAJsonError()
    {
        RunningServer server(RunningServer::loopbackOptions());
        httplib::Client client("127.0.0.1", server.port());
        auto result = client.Get("/v1/nothing-here");
        QVERIFY(result);
        QCOMPARE(result->status, 404);
        QCOMPARE(json::parse(result->body)["error"].get<std::string>(), "Not found");
    }
};

QTEST_GUILESS_MAIN(TestVersionEndpoint)
#include "test_version_endpoint.moc"
