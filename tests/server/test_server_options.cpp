/*
 * Runs parseServerOptions on made-up command lines and checks the options, message and exit code
 * that come back. Each test fills an Invocation, and parse turns it into an argv array and a
 * lookup function over the test's own map of variables. Functions ending in _data supply rows, and
 * Qt Test calls the function of the same name once for each row. Taken together the tests fix the
 * order of precedence: flag, then environment, then config file, then built-in default.
 */
#include "http/ServerOptions.h"

#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace {

// One call of the server as a test describes it. The program name is not part of args, because
// parse puts it in front.
struct Invocation {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
};

ParsedOptions parse(const Invocation &invocation)
{
    // The first entry stands for the program name, as in main, so the test's arguments start at
    // index 1. The pointers borrow from invocation.args, which must stay alive and unchanged until
    // the parser returns. No null pointer closes the array, so the count is its only end mark.
    std::vector<const char *> argv{"merrow-server"};
    for (const auto &arg : invocation.args)
        argv.push_back(arg.c_str());
    // A variable that is not in the map yields nullopt, not an empty string, so unset and
    // set-but-empty stay different for the parser. The lambda captures by reference and is valid
    // only while parse runs.
    const auto lookup = [&](const std::string &name) -> std::optional<std::string> {
        if (auto it = invocation.environment.find(name); it != invocation.environment.end())
            return it->second;
        return std::nullopt;
    };
    return parseServerOptions(int(argv.size()), argv.data(), lookup);
}

std::vector<std::string> splitArgs(const QByteArray &args)
{
    std::vector<std::string> result;
    // "--port 80x" becomes the two arguments "--port" and "80x". Empty pieces are kept, so a
    // double space or an empty row would add an empty argument, and no argument in a table can
    // contain a space.
    for (const QByteArray &arg : args.split(' '))
        result.push_back(arg.toStdString());
    return result;
}

void writeFile(const std::string &path, const std::string &text, mode_t mode)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its mode changes. Setting the mode explicitly keeps the umask from altering the
    // result.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

} // namespace

class TestServerOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaults()
    {
        // HOME is the only variable given, and the expected data folder is that path with
        // .local/share/merrow-server below it.
        ParsedOptions parsed = parse({{}, {{"HOME", "/home/someone"}}});
        QVERIFY(parsed.options);
        QCOMPARE(parsed.options->port, 8787);
        QCOMPARE(parsed.options->listenAddress, "127.0.0.1");
        QCOMPARE(parsed.options->dataDir.string(), "/home/someone/.local/share/merrow-server");
        QVERIFY(parsed.options->listensOnLoopback());
        QVERIFY(!parsed.options->defaultProvider());
        QVERIFY(!parsed.options->geminiProvider());
    }

    void flagBeatsEnvironment()
    {
        ParsedOptions parsed =
            parse({{"--port", "9001", "--listen=0.0.0.0"},
                   {{"MERROW_PORT", "9002"}, {"MERROW_LISTEN", "::1"}, {"MERROW_TOKEN", "t"}}});
        QVERIFY(parsed.options);
        QCOMPARE(parsed.options->port, 9001);
        QCOMPARE(parsed.options->listenAddress, "0.0.0.0");
        QCOMPARE(parsed.options->token, "t");
        QVERIFY(!parsed.options->listensOnLoopback());
    }

    void providers_data()
    {
        QTest::addColumn<QByteArray>("args");            // space-separated
        QTest::addColumn<QByteArray>("expectedDefault"); // "url key", or empty for none
        QTest::addColumn<QByteArray>("expectedGemini");

        QTest::newRow("groq key") << QByteArray("--groq-key g1")
                                  << QByteArray("https://api.groq.com/openai/v1 g1")
                                  << QByteArray("");
        // A custom upstream must not receive the Groq key.
        QTest::newRow("upstream without key")
            << QByteArray("--groq-key g1 --upstream http://127.0.0.1:8080/v1")
            << QByteArray("http://127.0.0.1:8080/v1 ") << QByteArray("");
        QTest::newRow("upstream with key") << QByteArray("--upstream http://h/v1 --upstream-key u1")
                                           << QByteArray("http://h/v1 u1") << QByteArray("");
        // A Gemini key on its own must not create a default provider.
        QTest::newRow("gemini only")
            << QByteArray("--gemini-key m1") << QByteArray("")
            << QByteArray("https://generativelanguage.googleapis.com/v1beta/openai m1");
    }

    void providers()
    {
        QFETCH(QByteArray, args);
        QFETCH(QByteArray, expectedDefault);
        QFETCH(QByteArray, expectedGemini);
        const Invocation invocation{splitArgs(args), {}};
        ParsedOptions parsed = parse(invocation);
        QVERIFY(parsed.options);
        const auto describe = [](const std::optional<ProviderEndpoint> &p) {
            return p ? QByteArray::fromStdString(p->baseUrl + ' ' + p->apiKey) : QByteArray();
        };
        QCOMPARE(describe(parsed.options->defaultProvider()), expectedDefault);
        QCOMPARE(describe(parsed.options->geminiProvider()), expectedGemini);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("args"); // space-separated
        QTest::addColumn<QByteArray>("messagePart");
        QTest::newRow("unknown flag")
            << QByteArray("--bogus") << QByteArray("unknown option --bogus");
        QTest::newRow("missing value")
            << QByteArray("--port") << QByteArray("--port needs a value");
        // A conversion that stops at the first non-digit would read 80 here, so this row requires
        // the whole value to be a number.
        QTest::newRow("bad port") << QByteArray("--port 80x") << QByteArray("not a port number");
        // 70000 is a well-formed number but lies above 65535, the highest TCP port.
        QTest::newRow("port range")
            << QByteArray("--port 70000") << QByteArray("not a port number");
        QTest::newRow("missing config") << QByteArray("--config /nonexistent/merrow.conf")
                                        << QByteArray("cannot read config file");
        // The address carries a password, and refusals checks that the message does not show it.
        QTest::newRow("relay store of another kind")
            << QByteArray("--relay-store mysql://user:secret@db/relay")
            << QByteArray("--relay-store: not a postgresql:// address");
    }

    void relayStoreFromTheEnvironment()
    {
        ParsedOptions parsed =
            parse({{}, {{"HOME", "/h"}, {"MERROW_RELAY_STORE", "postgresql://relay@db/merrow"}}});
        QVERIFY(parsed.options);
        QCOMPARE(parsed.options->relayStore, "postgresql://relay@db/merrow");
        // Without the variable the store is an empty string, and parsing still succeeds.
        QVERIFY(parse({{}, {{"HOME", "/h"}}}).options->relayStore.empty());
    }

    void refusals()
    {
        QFETCH(QByteArray, args);
        QFETCH(QByteArray, messagePart);
        const Invocation invocation{splitArgs(args), {}};
        ParsedOptions parsed = parse(invocation);
        QVERIFY(!parsed.options);
        // Refused input ends with 2, while help, which also returns no options, ends with 0.
        // Absent options alone therefore do not mean an error.
        QCOMPARE(parsed.exitCode, 2);
        // Only a part of the message is compared, so the wording around it may change.
        QVERIFY2(parsed.message.find(messagePart.toStdString()) != std::string::npos,
                 parsed.message.c_str());
        // This runs for each row, but only the relay store row has the word in its arguments.
        QVERIFY(parsed.message.find("secret") == std::string::npos);
    }

    void helpListsEveryFlagWithItsVariable()
    {
        ParsedOptions parsed = parse({{"--help"}, {}});
        QVERIFY(!parsed.options);
        QCOMPARE(parsed.exitCode, 0);
        // The part itself serves as the failure text, so a failing run names the entry that the
        // help lacks.
        for (const char *part :
             {"--port", "MERROW_PORT", "--listen", "--data-dir", "--token", "--manifest",
              "--upstream", "MERROW_UPSTREAM", "GROQ_API_KEY", "GEMINI_API_KEY", "--config"})
            QVERIFY2(parsed.message.find(part) != std::string::npos, part);
    }

    void configFileFillsWhatFlagsAndEnvironmentLeaveOpen()
    {
        QTemporaryDir dir;
        // No --config is passed below, so the parser has to find the file by this name inside the
        // data folder.
        const std::string path = dir.filePath(QStringLiteral("merrow-server.conf")).toStdString();
        // The text mixes a comment line, an assignment with spaces around the equals sign and
        // assignments without them. Mode 0600 matters, because a file that others can read is
        // refused.
        writeFile(path, "# provider\nGROQ_API_KEY = from-file\nMERROW_PORT=9100\nMERROW_TOKEN=f\n",
                  0600);
        ParsedOptions parsed = parse(
            {{"--data-dir", dir.path().toStdString(), "--port", "9200"}, {{"MERROW_TOKEN", "e"}}});
        QVERIFY2(parsed.options, parsed.message.c_str());
        // The key stands only in the file and is taken from there. The port is 9100 in the file
        // but 9200 as a flag, and the token is "f" in the file but "e" in the environment, so the
        // file loses both times.
        QCOMPARE(parsed.options->groqKey, "from-file");
        QCOMPARE(parsed.options->port, 9200);
        QCOMPARE(parsed.options->token, "e");
    }

    void configFileReadableByOthersIsRefused()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("keys.conf")).toStdString();
        // 0644 lets group and others read the file, which is the one reason for refusal here.
        writeFile(path, "GROQ_API_KEY=secret-value\n", 0644);
        ParsedOptions parsed = parse({{"--config", path}, {}});
        QVERIFY(!parsed.options);
        // The message must name the remedy without quoting the key from the file.
        QVERIFY(parsed.message.find("chmod 600") != std::string::npos);
        QVERIFY(parsed.message.find("secret-value") == std::string::npos);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestServerOptions)
#include "test_server_options.moc"
