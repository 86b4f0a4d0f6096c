/*
 * Serves version information and streams update archives to clients. The version route asks a
 * shared ManifestFile for its content on each request, so an edited manifest shows without a
 * restart. A download checks the name, opens the file, starts the stream and then lets
 * streamFile() send one piece after another.
 */
#include "VersionRoutes.h"

#include "ManifestFile.h"
#include "http/JsonReply.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

// A plain archive name: nothing outside the manifest's folder can be named.
bool isArchiveName(const std::string &name)
{
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    };
    // A size above 4 means something stands before ".zip"; a slash fails the character test.
    return name.size() > 4 && name.front() != '.' && name.ends_with(".zip") &&
           std::all_of(name.begin(), name.end(), allowed);
}

// Streams the file piece by piece, each once the one before has reached the reader.
void streamFile(const std::shared_ptr<std::ifstream> &in, const std::shared_ptr<HttpReply> &reply)
{
    std::string piece(kPieceBytes, '\0');
    in->read(piece.data(), std::streamsize(piece.size()));
    // The last read is usually short: 100000 bytes arrive as 65536 and 34464, and the next read is
    // empty.
    piece.resize(std::size_t(in->gcount()));
    if (piece.empty()) {
        // Only end of file counts as a complete download; after a read error the stream is cut
        // instead of ended normally.
        if (in->eof())
            reply->endStream();
        else
            reply->cutStream();
        return;
    }
    // The callback's copies of in and reply keep both alive between pieces. After a failed write
    // nothing more is read.
    reply->write(std::move(piece), [in, reply](bool written) {
        if (written) streamFile(in, reply);
    });
}

} // namespace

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

    if (!manifest) return;
    const std::filesystem::path folder = options.manifestFile.parent_path();
    router.getDeferred("/v1/app/download", [folder](const HttpRequest &request,
                                                    const std::shared_ptr<HttpReply> &reply) {
        const std::string name = request.param("file");
        auto in = isArchiveName(name)
                      ? std::make_shared<std::ifstream>(folder / name, std::ios::binary)
                      : nullptr;
        // Must come before startStream(), which is given status 200.
        if (!in || !*in) return reply->send(errorResponse(404, "Not found"));
        reply->startStream(HttpResponse{200, "application/zip", {}, {}});
        streamFile(in, reply);
    });
}
