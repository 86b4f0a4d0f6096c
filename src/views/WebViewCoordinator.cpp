/*
 * Keeps the shown address and the last requested one, and compares them as text when a new address
 * is set. Until viewCreated() is called addresses are only stored; that call then loads the
 * latest. It and reload() skip the comparison.
 */
#include "WebViewCoordinator.h"

void WebViewCoordinator::setUrlString(const QString &urlString)
{
    m_urlString = urlString;
    Q_EMIT urlStringChanged();
    if (m_viewCreated && m_urlString != m_lastRequestedURL) load(m_urlString);
}

void WebViewCoordinator::viewCreated()
{
    m_viewCreated = true;
    load(m_urlString);
}

void WebViewCoordinator::reload()
{
    if (m_viewCreated) load(m_urlString);
}

// An address that does not parse loads nothing and keeps the guard as it was.
void WebViewCoordinator::load(const QString &urlString)
{
    const QUrl url(urlString, QUrl::StrictMode);
    if (urlString.isEmpty() || !url.isValid()) return;
    m_lastRequestedURL = urlString;
    Q_EMIT loadRequested(url);
}

void WebViewCoordinator::navigationStarted(bool canGoBack, bool canGoForward)
{
    m_isLoading = true;
    m_canGoBack = canGoBack;
    m_canGoForward = canGoForward;
    Q_EMIT navigationStateChanged();
}

void WebViewCoordinator::navigationFinished(const QUrl &url, bool canGoBack, bool canGoForward)
{
    m_isLoading = false;
    m_canGoBack = canGoBack;
    m_canGoForward = canGoForward;
    Q_EMIT navigationStateChanged();
    // A report without an address still ends the loading state but leaves the guard alone.
    if (url.isEmpty()) return;
    const QString reached = url.toString(QUrl::FullyEncoded);
    // If "a" was requested and the view reached "b", the guard becomes "b", so setting "b"
    // afterwards requests nothing.
    m_lastRequestedURL = reached;
    Q_EMIT urlReported(reached);
}

void WebViewCoordinator::navigationFailed()
{
    m_isLoading = false;
    Q_EMIT navigationStateChanged();
}
