#include "PortalRequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QUuid>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {
const QString kRequestInterface = u"org.freedesktop.portal.Request"_s;
constexpr std::chrono::seconds kResponseTimeout{60};
} // namespace

PortalRequest::PortalRequest(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)),
      m_token(u"merrow"_s + QUuid::createUuid().toString(QUuid::Id128))
{
    // The handle the portal documents: the caller's unique name without the colon and
    // with dots as underscores, then the token.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    listenAt(u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(sender, m_token));
}

void PortalRequest::listenAt(const QString &handle)
{
    if (handle == m_handle) return;
    if (!m_handle.isEmpty())
        m_bus.disconnect({}, m_handle, kRequestInterface, u"Response"_s, this,
                         SLOT(onResponse(uint, QVariantMap)));
    m_handle = handle;
    m_bus.connect({}, m_handle, kRequestInterface, u"Response"_s, this,
                  SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::send(const QDBusMessage &call, int timeoutMs)
{
    // A dialog the user never answers must not keep the capture waiting for ever.
    QTimer::singleShot(kResponseTimeout, this, [this] {
        if (!m_done) Q_EMIT failed(u"the desktop portal did not answer"_s);
        m_done = true;
    });
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            if (!m_done) Q_EMIT failed(reply.error().message());
            m_done = true;
            return;
        }
        // Older portals chose another handle; follow the one they name.
        listenAt(reply.value().path());
    });
}

void PortalRequest::onResponse(uint response, const QVariantMap &results)
{
    if (m_done) return;
    m_done = true;
    Q_EMIT answered(response, results);
}
