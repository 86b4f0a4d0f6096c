#include "ServerOptions.h"

#include "HttpEngine.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

struct OptionSpec {
    const char *flag;
    const char *environment; // also the key in the config file
    const char *valueName;
    const char *help;
    // Returns an error text, empty when the value was taken.
    std::function<std::string(ServerOptions &, const std::string &)> apply;
};

// Comma-separated, blanks around each item ignored, empty items dropped.
std::string setList(std::vector<std::string> &field, const std::string &value)
{
    field.clear();
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        const std::string item = value.substr(start, end - start);
        const auto first = item.find_first_not_of(" \t");
        if (first != std::string::npos)
            field.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
        start = end + 1;
    }
    return {};
}

std::string setText(std::string &field, const std::string &value)
{
    field = value;
    return {};
}

std::string setPath(std::filesystem::path &field, const std::string &value)
{
    field = value;
    return {};
}

// `value` as a whole number from `lowest` to `highest`, else why not.
std::string setNumber(int &field, const std::string &value, int lowest, int highest,
                      const std::string &what)
{
    try {
        std::size_t used = 0;
        const int number = std::stoi(value, &used);
        if (used == value.size() && number >= lowest && number <= highest) {
            field = number;
            return {};
        }
    } catch (const std::exception &) {
    }
    return "not " + what + ": " + value;
}

std::string setPort(int &field, const std::string &value)
{
    return setNumber(field, value, 0, 65535, "a port number");
}

std::string setDescriptor(int &field, const std::string &value)
{
    return setNumber(field, value, 0, std::numeric_limits<int>::max(), "a file descriptor");
}

std::string setPositive(int &field, const std::string &value)
{
    return setNumber(field, value, 1, std::numeric_limits<int>::max(), "a positive number");
}

std::string setRelayStore(std::string &field, const std::string &value)
{
    if (value.rfind("postgresql://", 0) != 0 && value.rfind("postgres://", 0) != 0)
        return "not a postgresql:// address";
    field = value;
    return {};
}

const std::vector<OptionSpec> &optionSpecs()
{
    static const std::vector<OptionSpec> specs = {
        {"--port", "MERROW_PORT", "N", "TCP port (default 8787; 0 picks a free one)",
         [](ServerOptions &o, const std::string &v) { return setPort(o.port, v); }},
        {"--listen", "MERROW_LISTEN", "ADDR",
         "address to bind (default 127.0.0.1); any other address makes the chat "
         "endpoint require --token",
         [](ServerOptions &o, const std::string &v) { return setText(o.listenAddress, v); }},
        {"--listen-fd", "MERROW_LISTEN_FD", "FD",
         "serve on this inherited listening socket instead of binding one; it must be bound "
         "to --listen and --port (the desktop app hands its server the port it holds)",
         [](ServerOptions &o, const std::string &v) { return setDescriptor(o.listenSocket, v); }},
        {"--data-dir", "MERROW_DATA_DIR", "DIR",
         "folder for the relay database (default ~/.local/share/merrow-server)",
         [](ServerOptions &o, const std::string &v) { return setPath(o.dataDir, v); }},
        {"--config", "MERROW_CONFIG", "FILE",
         "KEY=VALUE file with any of the variables below, readable only by its owner "
         "(default DIR/merrow-server.conf when present)",
         [](ServerOptions &o, const std::string &v) { return setPath(o.configFile, v); }},
        {"--token", "MERROW_TOKEN", "TOKEN",
         "bearer token that /v1/ai/chat requires (needed with a non-loopback --listen); "
         "/v1/app/identity proves holding it without sending it",
         [](ServerOptions &o, const std::string &v) { return setText(o.token, v); }},
        {"--new-rooms-per-minute", "MERROW_NEW_ROOMS_PER_MINUTE", "N",
         "relay rooms one client address (an IPv6 /64) may open per minute, also at once "
         "(default 20)",
         [](ServerOptions &o, const std::string &v) {
             return setPositive(o.newRoomsPerMinute, v);
         }},
        {"--relay-store", "MERROW_RELAY_STORE", "URL",
         "postgresql://USER:PASSWORD@HOST/DB address of a PostgreSQL database the relay keeps "
         "its rooms in, to be shared by several servers (default: a SQLite file in DIR)",
         [](ServerOptions &o, const std::string &v) { return setRelayStore(o.relayStore, v); }},
        {"--trusted-proxies", "MERROW_TRUSTED_PROXIES", "ADDRS",
         "comma-separated addresses of load balancers in front of this server: the relay "
         "takes the client's address from the last X-Forwarded-For entry they add",
         [](ServerOptions &o, const std::string &v) { return setList(o.trustedProxies, v); }},
        {"--manifest", "MERROW_MANIFEST", "FILE",
         "JSON version manifest served at /v1/app/version (re-read when it changes); "
         "the .zip archives beside it are served at /v1/app/download?file=NAME.zip",
         [](ServerOptions &o, const std::string &v) { return setPath(o.manifestFile, v); }},
        {"--groq-key", "GROQ_API_KEY", "KEY", "API key of the default provider, Groq",
         [](ServerOptions &o, const std::string &v) { return setText(o.groqKey, v); }},
        {"--upstream", "MERROW_UPSTREAM", "URL",
         "OpenAI-compatible base address (e.g. http://127.0.0.1:8080/v1) that replaces "
         "Groq as the default provider",
         [](ServerOptions &o, const std::string &v) { return setText(o.upstreamUrl, v); }},
        {"--upstream-key", "MERROW_UPSTREAM_KEY", "KEY", "API key for --upstream, if it needs one",
         [](ServerOptions &o, const std::string &v) { return setText(o.upstreamKey, v); }},
        {"--gemini-key", "GEMINI_API_KEY", "KEY", "API key for models whose id starts with gemini",
         [](ServerOptions &o, const std::string &v) { return setText(o.geminiKey, v); }},
        {"--vision-models", "MERROW_VISION_MODELS", "IDS",
         "comma-separated model ids that take images, beyond the built-in table (the others "
         "get the text read from an image instead)",
         [](ServerOptions &o, const std::string &v) { return setList(o.visionModels, v); }},
        {"--gemini-upstream", "MERROW_GEMINI_UPSTREAM", "URL",
         "OpenAI-compatible base address of the Gemini provider",
         [](ServerOptions &o, const std::string &v) { return setText(o.geminiUrl, v); }},
    };
    return specs;
}

std::string helpText()
{
    std::ostringstream out;
    out << "Usage: merrow-server [options]\n\n"
           "The Merrow AI service backend: chat proxy to the model providers, phone relay\n"
           "and version manifest. Every option falls back to the environment variable\n"
           "named beside it, then to the config file. Keys are best kept in the\n"
           "environment or the config file: command lines are visible to other users.\n\n";
    for (const auto &entry : optionSpecs()) {
        std::string left = std::string(entry.flag) + ' ' + entry.valueName;
        out << "  " << left << std::string(left.size() < 24 ? 24 - left.size() : 1, ' ')
            << entry.help << "\n"
            << std::string(26, ' ') << "[" << entry.environment << "]\n";
    }
    out << "  --help                  this text\n";
    const HttpEngine::Limits limits;
    out << "\nWhat one request may cost: a request line and header of at most "
        << limits.maxHeaderBytes / 1024 << " KiB in " << limits.maxHeaderFields
        << " fields (else 431),\na body of at most " << limits.maxBodyBytes / (1024 * 1024)
        << " MiB (else 413; refused unread when its length is announced),\na header within "
        << limits.headerDeadline.count() << " s and a body within "
        << limits.bodyDeadline.count()
        << " s. Connections wait on no thread, so slow or idle clients stop no one else.\n";
    return out.str();
}

const OptionSpec *findFlag(const std::string &flag)
{
    for (const auto &entry : optionSpecs())
        if (flag == entry.flag) return &entry;
    return nullptr;
}

std::string trimmed(const std::string &text)
{
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Reads KEY=VALUE lines ('#' starts a comment). The file may hold keys, so it must
// not be readable by anyone but its owner.
std::optional<std::map<std::string, std::string>> readConfigFile(const std::filesystem::path &path,
                                                                 std::string &error)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot read config file " + path.string();
        return std::nullopt;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = "config file " + path.string() +
                " is accessible to other users; restrict it with chmod 600";
        return std::nullopt;
    }
    std::ifstream in(path);
    if (!in) {
        error = "cannot read config file " + path.string();
        return std::nullopt;
    }
    std::map<std::string, std::string> values;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            error = path.string() + ":" + std::to_string(number) + ": expected KEY=VALUE";
            return std::nullopt;
        }
        values[trimmed(line.substr(0, equals))] = trimmed(line.substr(equals + 1));
    }
    return values;
}

std::filesystem::path defaultDataDir(const EnvironmentLookup &environment)
{
    if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty())
        return std::filesystem::path(*xdg) / "merrow-server";
    if (auto home = environment("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".local/share/merrow-server";
    return std::filesystem::current_path() / "merrow-data";
}

ParsedOptions refuse(std::string message)
{
    return {std::nullopt, "merrow-server: " + message + " (see --help)\n", 2};
}

} // namespace

std::optional<ProviderEndpoint> ServerOptions::defaultProvider() const
{
    // A custom upstream never receives the Groq key: it gets only its own key.
    if (!upstreamUrl.empty()) return ProviderEndpoint{upstreamUrl, upstreamKey};
    if (!groqKey.empty()) return ProviderEndpoint{kGroqBaseUrl, groqKey};
    return std::nullopt;
}

std::optional<ProviderEndpoint> ServerOptions::geminiProvider() const
{
    if (geminiKey.empty()) return std::nullopt;
    return ProviderEndpoint{geminiUrl, geminiKey};
}

bool ServerOptions::listensOnLoopback() const
{
    return isLoopbackAddress(listenAddress);
}

bool isLoopbackAddress(const std::string &address)
{
    return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

EnvironmentLookup processEnvironment()
{
    return [](const std::string &name) -> std::optional<std::string> {
        if (const char *value = std::getenv(name.c_str())) return std::string(value);
        return std::nullopt;
    };
}

ParsedOptions parseServerOptions(int argc, const char *const *argv,
                                 const EnvironmentLookup &environment)
{
    std::map<const OptionSpec *, std::string> fromFlags;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return {std::nullopt, helpText(), 0};
        std::optional<std::string> inlineValue;
        if (const auto equals = arg.find('=');
            arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = arg.substr(equals + 1);
            arg.resize(equals);
        }
        const OptionSpec *entry = findFlag(arg);
        if (!entry) return refuse("unknown option " + arg);
        if (!inlineValue && i + 1 >= argc) return refuse(arg + " needs a value");
        fromFlags[entry] = inlineValue ? *inlineValue : argv[++i];
    }

    ServerOptions options;
    const auto valueOf = [&](const OptionSpec &entry) -> std::optional<std::string> {
        if (auto it = fromFlags.find(&entry); it != fromFlags.end()) return it->second;
        if (auto value = environment(entry.environment); value && !value->empty()) return value;
        return std::nullopt;
    };

    // The config file's location itself comes only from a flag, the environment or
    // the data folder.
    std::string error;
    for (const char *flag : {"--data-dir", "--config"})
        if (auto value = valueOf(*findFlag(flag))) findFlag(flag)->apply(options, *value);
    if (options.dataDir.empty()) options.dataDir = defaultDataDir(environment);
    bool configRequired = !options.configFile.empty();
    if (!configRequired) options.configFile = options.dataDir / "merrow-server.conf";

    std::map<std::string, std::string> fileValues;
    if (configRequired || std::filesystem::exists(options.configFile)) {
        auto values = readConfigFile(options.configFile, error);
        if (!values) return refuse(error);
        fileValues = std::move(*values);
    } else {
        options.configFile.clear();
    }

    for (const auto &entry : optionSpecs()) {
        if (std::string_view(entry.flag) == "--config") continue;
        std::optional<std::string> value = valueOf(entry);
        if (!value) {
            if (auto it = fileValues.find(entry.environment); it != fileValues.end())
                value = it->second;
        }
        if (!value) continue;
        if (auto problem = entry.apply(options, *value); !problem.empty())
            return refuse(std::string(entry.flag) + ": " + problem);
    }
    return {std::move(options), {}, 0};
}
