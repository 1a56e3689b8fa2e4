#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// Stands between a client and an HTTP server on loopback and passes the bytes both ways,
// but holds the server's answer back for delay_ms from the request when the request
// contains `marker`: a server that is slow for one kind of request only, without blocking
// the thread the server and the proxy share.
class DelayingProxy : public QObject
{
public:
    DelayingProxy(quint16 target_port, const QByteArray& marker, int delay_ms)
        : target_port_(target_port)
        , marker_(marker)
        , delay_ms_(delay_ms)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                relay(s);
        });
    }

    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }
    // Answers that were held back.
    int held() const { return held_; }

private:
    // One client connection and its own to the server; both belong to the client's socket.
    struct Link : QObject
    {
        explicit Link(QTcpSocket* c)
            : QObject(c)
            , client(c)
            , upstream(new QTcpSocket(this))
        {
        }
        QPointer<QTcpSocket> client;
        QTcpSocket* upstream;
        QByteArray request;
        QByteArray to_server;
        QByteArray to_client;
        bool holding = false;
        bool server_done = false;
        QDeadlineTimer release;
    };

    void relay(QTcpSocket* c)
    {
        auto* link = new Link(c);
        connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
        connect(c, &QTcpSocket::readyRead, link, [this, link] {
            const QByteArray bytes = link->client->readAll();
            link->request += bytes;
            if (!link->holding && link->request.contains(marker_)) {
                link->holding = true;
                link->release = QDeadlineTimer(delay_ms_);
                ++held_;
            }
            if (link->upstream->state() == QAbstractSocket::ConnectedState)
                link->upstream->write(bytes);
            else
                link->to_server += bytes;
        });
        connect(link->upstream, &QTcpSocket::connected, link, [link] {
            link->upstream->write(link->to_server);
            link->to_server.clear();
        });
        connect(link->upstream, &QTcpSocket::readyRead, link, [this, link] {
            link->to_client += link->upstream->readAll();
            pass(link);
        });
        connect(link->upstream, &QTcpSocket::disconnected, link, [this, link] {
            link->server_done = true;
            pass(link);
        });
        link->upstream->connectToHost(QHostAddress::LocalHost, target_port_);
    }

    void pass(Link* link)
    {
        if (!link->client)
            return;
        if (link->holding && !link->release.hasExpired()) {
            QTimer::singleShot(link->release.remainingTime() + 1, link,
                               [this, link] { pass(link); });
            return;
        }
        link->client->write(link->to_client);
        link->to_client.clear();
        if (link->server_done)
            link->client->disconnectFromHost();
    }

    QTcpServer server_;
    quint16 target_port_;
    QByteArray marker_;
    int delay_ms_;
    int held_ = 0;
};
