#include "WebAddressInput.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A dotless host and a port, optionally a path: a development server such as
// localhost:3000, which would otherwise be searched for.
const QRegularExpression
    kLocalServer(u"^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?:\\d{1,5}(/.*)?$"_s);

// The characters a URL query may carry as they are; the rest are percent-encoded.
const QByteArray kQueryAllowed = "!$&'()*+,-./:;=?@_~";

} // namespace

QString WebAddressInput::searchAddress(const QString &host)
{
    return u"https://"_s + host + u"/search?q="_s;
}

QString WebAddressInput::submitTarget(const QString &input, const QString &searchAddress)
{
    const QString text = input.trimmed();
    if (text.isEmpty()) return {};

    const QString lower = text.toLower();
    if (text.contains(u'.') || lower.startsWith(u"http"_s)) {
        const bool hasScheme = lower.startsWith(u"http://"_s) || lower.startsWith(u"https://"_s);
        return hasScheme ? text : u"https://"_s + text;
    }
    if (const auto local = kLocalServer.match(text); local.hasMatch())
        return u"http://"_s + text + (local.capturedLength(1) == 0 ? u"/"_s : QString());

    return searchAddress + QString::fromLatin1(QUrl::toPercentEncoding(text, kQueryAllowed));
}
