#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QUrl>

// Decides what the browser tab's web view loads, and turns the view's navigation reports
// into the tab's flags and the shown address. `lastRequestedURL` guards against loading
// an address twice: the address the view reached after a redirect is remembered before
// it is handed back as `urlString`, so that change loads nothing.
class WebViewCoordinator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The address to show (bound to the state store's current web address).
    Q_PROPERTY(QString urlString READ urlString WRITE setUrlString NOTIFY urlStringChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY navigationStateChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY navigationStateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY navigationStateChanged)
public:
    using QObject::QObject;

    QString urlString() const { return m_urlString; }
    void setUrlString(const QString &urlString);
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    bool isLoading() const { return m_isLoading; }

    // The view exists: load `urlString` into it.
    Q_INVOKABLE void viewCreated();
    // Loads `urlString` again even though it has not changed.
    Q_INVOKABLE void reload();

    // The view's navigation reports.
    Q_INVOKABLE void navigationStarted(bool canGoBack, bool canGoForward);
    Q_INVOKABLE void navigationFinished(const QUrl &url, bool canGoBack, bool canGoForward);
    Q_INVOKABLE void navigationFailed();

Q_SIGNALS:
    void urlStringChanged();
    void navigationStateChanged();
    // The view is to load this address.
    void loadRequested(const QUrl &url);
    // The view reached this address; the owner of `urlString` takes it over.
    void urlReported(const QString &url);

private:
    void load(const QString &urlString);

    QString m_urlString;
    QString m_lastRequestedURL;
    bool m_viewCreated = false;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_isLoading = false;
};
