#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// An OpenAI-compatible chat completion service: its base address (".../v1") and key.
struct ProviderEndpoint {
    std::string baseUrl;
    std::string apiKey; // may stay empty for a local model server

    bool operator==(const ProviderEndpoint &) const = default;
};

// Everything merrow-server is configured with. Precedence: flag, environment,
// config file, built-in default.
struct ServerOptions {
    static constexpr const char *kGroqBaseUrl = "https://api.groq.com/openai/v1";
    static constexpr const char *kGeminiBaseUrl =
        "https://generativelanguage.googleapis.com/v1beta/openai";

    int port = 8787; // 0 picks a free port
    std::string listenAddress = "127.0.0.1";
    int listenSocket = -1; // a listening socket inherited from the parent, bound as above
    std::filesystem::path dataDir;
    std::filesystem::path configFile;
    std::filesystem::path manifestFile;
    std::string token;          // bearer token the chat endpoint requires when set
    int newRoomsPerMinute = 20; // relay rooms one client address may open (also the burst)
    std::string relayStore;     // a postgresql:// address; empty: DATA-DIR/relay.sqlite3
    // Load balancers whose X-Forwarded-For names the client to the relay's limits.
    std::vector<std::string> trustedProxies;
    // Longest silence of a provider before its question fails; shorter than the desktop's
    // 60 s, so the desktop hears why.
    std::chrono::milliseconds providerTimeout = std::chrono::seconds(45);

    std::string groqKey;
    std::string upstreamUrl; // replaces Groq as the default provider when set
    std::string upstreamKey;
    std::string geminiKey;
    std::string geminiUrl = kGeminiBaseUrl;
    std::vector<std::string> visionModels; // take images, beyond the built-in table

    // The provider for every model id that does not start with "gemini"; empty when
    // neither a Groq key nor an upstream address is configured.
    std::optional<ProviderEndpoint> defaultProvider() const;
    std::optional<ProviderEndpoint> geminiProvider() const;

    bool listensOnLoopback() const;
};

// Looks up an environment variable; tests pass their own table.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string &name)>;
EnvironmentLookup processEnvironment();

struct ParsedOptions {
    std::optional<ServerOptions> options; // set when the server should start
    std::string message;                  // --help text or the reason for refusing
    int exitCode = 0;
};

ParsedOptions parseServerOptions(int argc, const char *const *argv,
                                 const EnvironmentLookup &environment);

bool isLoopbackAddress(const std::string &address);
