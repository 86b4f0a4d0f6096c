/*
 * Builds backend URLs and sorts failed replies: whether the connection itself failed, whether a
 * body ended at the wrong length, and which message describes the error. The checks only read the
 * reply, leaving its ownership with the caller.
 */
#include "BackendTransport.h"

#include <QNetworkReply>

using namespace Qt::StringLiterals;

std::optional<QUrl> backendAddress(const QString &baseURL, QStringView path)
{
    const QUrl url(QString(baseURL).append(path), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != "http"_L1 && url.scheme() != "https"_L1))
        return std::nullopt;
    return url;
}

bool isTransportFailure(const QNetworkReply &reply)
{
    const auto error = reply.error();
    // Qt numbers connection errors below the proxy ones and content errors above them, so a 404
    // that came with a status is not a transport failure.
    return !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() ||
           (error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError);
}

bool bodyBrokeOff(const QNetworkReply &reply, qint64 receivedBytes)
{
    // Without an announced length nothing can be compared and the result is false; 100 bytes
    // announced and 60 received give true.
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    // A compressed body arrives decompressed: its length is not the announced one.
    return length.isValid() && !reply.hasRawHeader("Content-Encoding") &&
           receivedBytes != length.toLongLong();
}

MerrowError connectionLost(int code)
{
    return {code, u"The network connection was lost."_s};
}

MerrowError transportError(const QNetworkReply &reply)
{
    const auto code = reply.error();
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return {code, u"Could not connect to the server."_s};
    case QNetworkReply::RemoteHostClosedError:
        return connectionLost(code);
    case QNetworkReply::HostNotFoundError:
        return {code, u"A server with the specified hostname could not be found."_s};
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the reply
        // Both cases carry the TimeoutError code, so a reply cancelled by abort() reads as a
        // time-out too.
        return {QNetworkReply::TimeoutError, u"The request timed out."_s};
    case QNetworkReply::SslHandshakeFailedError:
        return {code, u"A secure connection to the server could not be made."_s};
    case QNetworkReply::ProtocolFailure:
        return {0, u"Invalid server response"_s};
    default:
        return {code, reply.errorString()};
    }
}
