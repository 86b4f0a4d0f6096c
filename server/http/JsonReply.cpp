#include "JsonReply.h"

void replyJson(httplib::Response &response, int status, const nlohmann::json &body)
{
    response.status = status;
    // Replacement of invalid UTF-8 keeps a reply from throwing on odd upstream text.
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
}

void replyError(httplib::Response &response, int status, std::string_view message)
{
    replyJson(response, status, {{"error", std::string(message)}});
}
