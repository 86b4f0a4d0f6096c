#include "CompanionRoutes.h"

#include "CompanionAssets.h"

#include <string>

namespace {

const char *contentType(std::string_view name)
{
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    return "application/octet-stream";
}

// Only the page's own files and its own relay: no other origin can be reached or frame it.
constexpr const char *kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void serve(httplib::Response &response, const CompanionAsset &asset)
{
    response.set_header("Content-Security-Policy", kContentSecurityPolicy);
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-cache");
    response.set_content(std::string(asset.bytes), contentType(asset.name));
}

} // namespace

void registerCompanionRoutes(httplib::Server &http)
{
    for (const CompanionAsset &asset : companionAssets()) {
        const std::string path = "/" + std::string(asset.name);
        http.Get(path, [&asset](const httplib::Request &, httplib::Response &response) {
            serve(response, asset);
        });
        if (asset.name == "index.html")
            http.Get("/", [&asset](const httplib::Request &, httplib::Response &response) {
                serve(response, asset);
            });
    }
}
