/*
 * Joins base address and path as text before parsing, so the scheme and host checks see the whole
 * URL; an empty token adds no Authorization header.
 */
#include "BackendRequest.h"

using namespace Qt::StringLiterals;

std::optional<QNetworkRequest> backendRequest(const AppConfig &config, const QString &path)
{
    const QUrl url(config.backendBaseURL + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != "http"_L1 && url.scheme() != "https"_L1))
        return std::nullopt;
    QNetworkRequest request(url);
    if (!config.backendToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + config.backendToken.toUtf8());
    return request;
}
