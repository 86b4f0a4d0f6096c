#pragma once

#include <QObject>
#include <QQuickView>
#include <QUrl>

class BrowserChannel;

// The browser tab's web view in a window of its own, made a child of the HUD's window
// when the HUD names one (else a top-level window of its own). Carries out the HUD's
// commands and reports each navigation back.
class BrowserPage : public QObject {
    Q_OBJECT
public:
    BrowserPage(BrowserChannel &channel, WId host);

    // The page's QML reports here.
    Q_INVOKABLE void navigationStarted(bool canGoBack, bool canGoForward);
    Q_INVOKABLE void navigationFinished(const QUrl &url, bool canGoBack, bool canGoForward);
    Q_INVOKABLE void navigationFailed();
    Q_INVOKABLE void titleChanged(const QString &title);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void carryOut(const QJsonObject &command);
    void place(const QJsonObject &rect);

    BrowserChannel &m_channel;
    QQuickView m_view;
};
