/*
 * Registers one GET route per built-in asset and serves its bytes with fixed security headers and
 * a type chosen from the file extension.
 */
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

HttpResponse serve(const CompanionAsset &asset)
{
    HttpResponse response;
    response.headers.add("Content-Security-Policy", kContentSecurityPolicy);
    // The page's address holds the room, which this keeps out of Referer headers.
    response.headers.add("Referrer-Policy", "no-referrer");
    response.headers.add("X-Content-Type-Options", "nosniff");
    // A browser may store the file but must ask again before using it, so a page does not outlive
    // a server update.
    response.headers.add("Cache-Control", "no-cache");
    response.contentType = contentType(asset.name);
    response.body = std::string(asset.bytes);
    return response;
}

} // namespace

void registerCompanionRoutes(Router &router)
{
    for (const CompanionAsset &asset : companionAssets()) {
        // Captures a reference into the vector from companionAssets(), which therefore has to
        // outlive the router.
        const auto handler = [&asset](const HttpRequest &) { return serve(asset); };
        router.get("/" + std::string(asset.name), handler);
        if (asset.name == "index.html") router.get("/", handler);
    }
}
