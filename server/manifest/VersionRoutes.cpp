#include "VersionRoutes.h"

#include "ManifestFile.h"
#include "http/JsonReply.h"

#include <memory>

void registerVersionRoutes(Router &router, const ServerOptions &options)
{
    std::shared_ptr<ManifestFile> manifest;
    if (!options.manifestFile.empty())
        manifest = std::make_shared<ManifestFile>(options.manifestFile);

    router.get("/v1/app/version", [manifest](const HttpRequest &) {
        if (!manifest)
            return jsonResponse(200, {{"latest_version", MERROW_SERVER_VERSION},
                                      {"download_url", ""},
                                      {"release_notes", ""}});
        if (auto content = manifest->current()) return jsonResponse(200, *content);
        return errorResponse(503, "The version manifest is not available");
    });
}
