#include "VersionRoutes.h"

#include "ManifestFile.h"
#include "http/JsonReply.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

// Streams the archive at `path` (its size taken when the request arrives).
void replyArchive(httplib::Response &response, const std::filesystem::path &path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (error || !*in) {
        replyError(response, 404, "Not found");
        return;
    }
    response.set_content_provider(
        size, "application/zip", [in](size_t offset, size_t length, httplib::DataSink &sink) {
            char buffer[64 * 1024];
            in->seekg(std::streamoff(offset));
            in->read(buffer, std::streamsize(std::min(length, sizeof buffer)));
            if (in->gcount() <= 0) return false;
            return sink.write(buffer, size_t(in->gcount()));
        });
}

} // namespace

void registerVersionRoutes(httplib::Server &http, const ServerOptions &options)
{
    if (options.manifestFile.empty()) {
        http.Get("/v1/app/version", [](const httplib::Request &, httplib::Response &response) {
            replyJson(response, 200,
                      {{"latest_version", MERROW_SERVER_VERSION},
                       {"download_url", ""},
                       {"release_notes", ""}});
        });
        return;
    }

    auto manifest = std::make_shared<ManifestFile>(options.manifestFile);
    http.Get("/v1/app/version", [manifest](const httplib::Request &, httplib::Response &response) {
        if (auto content = manifest->current())
            replyJson(response, 200, *content);
        else
            replyError(response, 503, "The version manifest is not available");
    });

    // The archives beside the manifest file, by plain name only: nothing outside that
    // folder is reachable.
    const std::filesystem::path folder = options.manifestFile.parent_path();
    http.Get(R"(/v1/app/download/([A-Za-z0-9_-][A-Za-z0-9._-]*\.zip))",
             [folder](const httplib::Request &request, httplib::Response &response) {
                 replyArchive(response, folder / request.matches[1].str());
             });
}
