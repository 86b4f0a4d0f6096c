#include "VersionRoutes.h"

#include "ManifestFile.h"
#include "http/JsonReply.h"

#include <memory>

void registerVersionRoutes(httplib::Server &http, const ServerOptions &options)
{
    std::shared_ptr<ManifestFile> manifest;
    if (!options.manifestFile.empty())
        manifest = std::make_shared<ManifestFile>(options.manifestFile);

    http.Get("/v1/app/version", [manifest](const httplib::Request &, httplib::Response &response) {
        if (!manifest) {
            replyJson(response, 200,
                      {{"latest_version", MERROW_SERVER_VERSION},
                       {"download_url", ""},
                       {"release_notes", ""}});
            return;
        }
        if (auto content = manifest->current())
            replyJson(response, 200, *content);
        else
            replyError(response, 503, "The version manifest is not available");
    });
}
