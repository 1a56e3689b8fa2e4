#include "net/QHttpServer.h"

#include "net/NetLog.h"

#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>

namespace qhttp::server {

QHttpServer::QHttpServer(QObject* parent)
    : QObject(parent)
    , tcp_server_(new QTcpServer(this))
{
    connect(tcp_server_, &QTcpServer::newConnection, this, &QHttpServer::onNewConnection);
}

QHttpServer::~QHttpServer() = default;

bool QHttpServer::listen(const QHostAddress& address, quint16 port, const TServerHandler& handler)
{
    handler_ = handler;
    if (tcp_server_->isListening()) {
        tcp_server_->close();
    }
    if (!tcp_server_->listen(address, port)) {
        qCWarning(lcNet) << "HTTP server cannot listen on" << address << port << ":"
                         << tcp_server_->errorString();
        return false;
    }
    return true;
}

bool QHttpServer::isListening() const
{
    return tcp_server_->isListening();
}

void QHttpServer::stopListening()
{
    tcp_server_->close();
}

quint16 QHttpServer::serverPort() const
{
    return tcp_server_->serverPort();
}

void QHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = tcp_server_->nextPendingConnection()) {
        const bool busy = served_ >= limits_.max_connections;
        if (busy && rejected_ >= limits_.max_connections) {
            // Even the polite refusals are at their limit: drop without a word.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new QHttpConnection(socket, handler_, limits_, this);
        int& count = busy ? rejected_ : served_;
        ++count;
        connect(connection, &QHttpConnection::closed, this, [&count] { --count; });
        if (busy) {
            connection->rejectBusy();
        } else {
            connection->start();
        }
    }
}

} // namespace qhttp::server
