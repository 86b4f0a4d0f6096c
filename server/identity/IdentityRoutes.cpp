#include "IdentityRoutes.h"

#include "IdentityChallenge.h"
#include "http/JsonReply.h"

void registerIdentityRoutes(httplib::Server &http, const ServerOptions &options)
{
    http.Get("/v1/app/identity", [token = options.token](const httplib::Request &request,
                                                         httplib::Response &response) {
        if (token.empty()) {
            replyError(response, 404, "This server has no token to answer with");
            return;
        }
        const auto answer =
            identity::challengeAnswer(token, request.local_port, request.get_param_value("nonce"));
        if (!answer) {
            replyError(response, 400, "nonce must be 22 to 128 base64url characters");
            return;
        }
        replyJson(response, 200, {{"answer", *answer}});
    });
}
