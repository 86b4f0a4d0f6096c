#pragma once

#include <QQmlEngine>
#include <QQuickItem>
#include <QRect>
#include <QUrl>

class BrowserProcess;

// The browser tab's page area. A merrow-browser process shows the page in a window of its
// own kept over this item, inside the HUD's X11 window (on other platforms it is a window
// of its own), so the web engine never loads into the HUD and its memory goes with the
// process: each item starts one helper and ends it when destroyed.
class StealthWebHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The page's title as the helper reports it.
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    // The helper's process id (0 until started).
    Q_PROPERTY(qint64 processId READ processId NOTIFY processIdChanged)
public:
    explicit StealthWebHost(QQuickItem *parent = nullptr);
    ~StealthWebHost() override;

    QString title() const { return m_title; }
    qint64 processId() const;

    Q_INVOKABLE void load(const QUrl &url);
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();

Q_SIGNALS:
    void titleChanged();
    void processIdChanged();
    // The helper's navigation reports.
    void navigationStarted(bool canGoBack, bool canGoForward);
    void navigationFinished(const QUrl &url, bool canGoBack, bool canGoForward);
    void navigationFailed();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void followAncestors();
    void startWhenPlaced();
    void place();
    void handle(const QJsonObject &event);

    BrowserProcess *m_process;
    QString m_title;
    QRect m_placed;
    bool m_started = false;
    QList<QMetaObject::Connection> m_ancestorMoves;
};
