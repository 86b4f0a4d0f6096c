#pragma once

#include "MerrowError.h"

#include <QString>
#include <QStringView>
#include <QUrl>
#include <optional>

class QNetworkReply;

// The backend's address for `path` ("/v1/..."): nullopt unless it is a valid http(s)
// address with a host.
std::optional<QUrl> backendAddress(const QString &baseURL, QStringView path);

// Whether the reply ended without a complete HTTP answer (no connection, time-out, TLS,
// a body that broke off). An HTTP error status is an answer, not a transport failure.
bool isTransportFailure(const QNetworkReply &reply);

// Whether a finished reply's body is shorter than its announced length (a connection
// that closed early is not always reported as an error).
bool bodyBrokeOff(const QNetworkReply &reply, qint64 receivedBytes);

// The failure of a connection that closed before the answer was complete.
MerrowError connectionLost(int code = 0);

// A reply's transport failure as the user reads it: the network layer's own texts name
// the address, which the user is never shown.
MerrowError transportError(const QNetworkReply &reply);
