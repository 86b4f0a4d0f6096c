#pragma once

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A small web server on a free loopback port for the browser tests, answering on the
// test's own event loop: fixed pages by path, a count of the requests for each path and
// the cookies each request brought. Every answer closes its connection.
class PageServer {
public:
    struct Page {
        QByteArray body;
        QByteArray location;  // answered with 302 to it when set
        QByteArray setCookie; // a Set-Cookie header when set
        bool unanswered = false; // the request is read and never answered
    };

    PageServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // A page titled `title`.
    static Page titled(const QByteArray &title)
    {
        return {"<!doctype html><html><head><title>" + title + "</title></head><body><h1>" + title +
                "</h1></body></html>"};
    }

    void setPage(const QString &path, Page page) { m_pages.insert(path, std::move(page)); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    int requests(const QString &path) const { return m_cookies.value(path).size(); }
    // The Cookie header of each request for `path`, in order.
    QList<QByteArray> cookies(const QString &path) const { return m_cookies.value(path); }

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &request = m_partial[socket];
        request += socket->readAll();
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = request.left(end).split('\n');
        const QString path = QString::fromLatin1(lines.first().split(' ').value(1));
        QByteArray cookie;
        for (const QByteArray &line : lines)
            if (line.toLower().startsWith("cookie:")) cookie = line.mid(7).trimmed();
        m_partial.remove(socket);
        m_cookies[path].append(cookie);

        const auto page = m_pages.constFind(path);
        if (page != m_pages.cend() && page->unanswered) return;
        QByteArray head;
        if (page == m_pages.cend())
            head = "HTTP/1.1 404 Not Found\r\n";
        else if (!page->location.isEmpty())
            head = "HTTP/1.1 302 Found\r\nLocation: " + page->location + "\r\n";
        else
            head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
        const QByteArray body = page == m_pages.cend() ? QByteArray() : page->body;
        if (page != m_pages.cend() && !page->setCookie.isEmpty())
            head += "Set-Cookie: " + page->setCookie + "\r\n";
        head += "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n";
        socket->write(head + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Page> m_pages;
    QHash<QTcpSocket *, QByteArray> m_partial;
    QHash<QString, QList<QByteArray>> m_cookies;
};
