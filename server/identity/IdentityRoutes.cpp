/*
 * Answers identity questions over HTTP by handing the token, the port and the caller's nonce to
 * challengeAnswer().
 */
#include "IdentityRoutes.h"

#include "IdentityChallenge.h"
#include "http/JsonReply.h"

void registerIdentityRoutes(Router &router, const ServerOptions &options,
                            std::function<int()> boundPort)
{
    // The token is copied at registration, but the port is asked for on each request, because
    // options.port may be 0.
    router.get("/v1/app/identity", [token = options.token,
                                    boundPort = std::move(boundPort)](const HttpRequest &request) {
        if (token.empty()) return errorResponse(404, "This server has no token to answer with");
        const auto answer = identity::challengeAnswer(token, boundPort(), request.param("nonce"));
        if (!answer) return errorResponse(400, "nonce must be 22 to 128 base64url characters");
        return jsonResponse(200, {{"answer", *answer}});
    });
}
