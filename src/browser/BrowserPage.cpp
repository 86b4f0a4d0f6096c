#include "BrowserPage.h"

#include "BrowserChannel.h"
#include "BrowserProtocol.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QQuickItem>

using namespace Qt::StringLiterals;

BrowserPage::BrowserPage(BrowserChannel &channel, WId host) : m_channel(channel)
{
    // A foreign parent: the X server moves, hides and clips the page with the HUD.
    if (host) m_view.setParent(QWindow::fromWinId(host));
    m_view.setFlag(Qt::FramelessWindowHint);
    // The HUD's dark page area until the page draws. Opaque: the X server composites an
    // alpha window inside another over the screen below, not over the HUD.
    m_view.setColor(QColor(0x28, 0x28, 0x29));
    m_view.setResizeMode(QQuickView::SizeRootObjectToView);
    m_view.setInitialProperties({{u"page"_s, QVariant::fromValue(static_cast<QObject *>(this))}});
    m_view.setSource(QUrl(u"qrc:/browser/BrowserPage.qml"_s));
    m_view.installEventFilter(this);
    connect(&channel, &BrowserChannel::commandReceived, this, &BrowserPage::carryOut);
}

void BrowserPage::carryOut(const QJsonObject &command)
{
    const QString name = command.value("command"_L1).toString();
    QQuickItem *view = m_view.rootObject();
    if (!view) return;
    if (name == BrowserProtocol::Place)
        place(command);
    else if (name == BrowserProtocol::Load)
        view->setProperty("url", QUrl(command.value("url"_L1).toString()));
    else if (name == BrowserProtocol::Back)
        QMetaObject::invokeMethod(view, "goBack");
    else if (name == BrowserProtocol::Forward)
        QMetaObject::invokeMethod(view, "goForward");
}

// An empty rectangle hides the page (the HUD's area for it is not visible).
void BrowserPage::place(const QJsonObject &rect)
{
    const QRect area(rect.value("x"_L1).toInt(), rect.value("y"_L1).toInt(),
                     rect.value("width"_L1).toInt(), rect.value("height"_L1).toInt());
    if (area.isEmpty()) {
        m_view.hide();
        return;
    }
    m_view.setGeometry(area);
    m_view.show();
}

// A child of another program's window gets the keyboard only when it asks for it.
bool BrowserPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && !m_view.isActive()) m_view.requestActivate();
    return QObject::eventFilter(watched, event);
}

void BrowserPage::navigationStarted(bool canGoBack, bool canGoForward)
{
    m_channel.report(BrowserProtocol::Started,
                     {{"canGoBack"_L1, canGoBack}, {"canGoForward"_L1, canGoForward}});
}

void BrowserPage::navigationFinished(const QUrl &url, bool canGoBack, bool canGoForward)
{
    m_channel.report(BrowserProtocol::Finished, {{"url"_L1, url.toString(QUrl::FullyEncoded)},
                                                 {"canGoBack"_L1, canGoBack},
                                                 {"canGoForward"_L1, canGoForward}});
}

void BrowserPage::navigationFailed()
{
    m_channel.report(BrowserProtocol::Failed);
}

void BrowserPage::titleChanged(const QString &title)
{
    m_channel.report(BrowserProtocol::Title, {{"title"_L1, title}});
}
