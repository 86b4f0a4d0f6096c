#include "JsonReply.h"

HttpResponse jsonResponse(int status, const nlohmann::json &body)
{
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    // Replacement of invalid UTF-8 keeps a reply from throwing on odd upstream text.
    response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return response;
}

HttpResponse errorResponse(int status, std::string_view message)
{
    return jsonResponse(status, {{"error", std::string(message)}});
}
