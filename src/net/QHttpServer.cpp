/*
 * Accepts connections and gives each one its own QHttpConnection, which does all the HTTP work. A
 * new socket first passes admitPeer(), then is served, turned away with a 503 or dropped,
 * depending on the counters. Each connection's closed() signal gives its place back, and both
 * steps feed updateCrowded(), which tells the open connections when to shorten their idle time.
 */
#include "net/QHttpServer.h"

#include "net/NetLog.h"

#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>

namespace qhttp::server {

namespace {

// IPv4 peers of a listener on "any address" may come in their IPv6-mapped form; counted
// under one name whatever the form.
QString peerKey(const QHostAddress& address)
{
    bool is_v4 = false;
    const quint32 v4 = address.toIPv4Address(&is_v4);
    return is_v4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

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
    // QTcpServer does not listen twice, so the old listener goes first; if the new address then
    // fails, the server is left not listening.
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
    // One newConnection() may stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket* socket = tcp_server_->nextPendingConnection()) {
        const QString peer = peerKey(socket->peerAddress());
        if (!admitPeer(socket, peer)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Served and turned-away connections have separate limits of the same size: with a maximum
        // of 100, up to 100 are served, 100 more get a 503, and any beyond that are dropped.
        const bool busy = served_ >= limits_.max_connections;
        if (busy && rejected_ >= limits_.max_connections) {
            // Even the polite refusals are at their limit: drop without a word.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new QHttpConnection(socket, handler_, limits_, this);
        // Refers to the member itself, so the slot below may hold it after this function returns
        // and lowers the same counter that was raised.
        int& count = busy ? rejected_ : served_;
        ++count;
        ++per_peer_[peer];
        connect(connection, &QHttpConnection::closed, this, [this, &count, peer] {
            --count;
            auto it = per_peer_.find(peer);
            // Entries at zero are removed, or the table would keep one for every address ever
            // seen.
            if (it != per_peer_.end() && --it.value() <= 0)
                per_peer_.erase(it);
            updateCrowded();
        });
        if (busy) {
            connection->rejectBusy();
        } else {
            updateCrowded();
            // updateCrowded() informs connections only when the state changes, so a new one has to
            // be told the current state.
            connection->setCrowded(crowded_);
            connection->start();
        }
    }
}

bool QHttpServer::admitPeer(QTcpSocket* socket, const QString& peer)
{
    if (peer_filter_ && !peer_filter_(socket->peerAddress())) {
        qCWarning(lcNet).noquote() << "HTTP server refused a connection from" << peer;
        return false;
    }
    const int open = per_peer_.value(peer);
    // A limit of 0 or less turns this check off.
    if (limits_.max_connections_per_peer > 0 && open >= limits_.max_connections_per_peer) {
        qCWarning(lcNet).noquote()
            << "HTTP server closed a connection from" << peer << "with" << open << "open already";
        return false;
    }
    return true;
}

void QHttpServer::updateCrowded()
{
    // Crowded from three quarters of the maximum: with 10, 7 served give 28 < 30 and 8 give 32 >=
    // 30.
    const bool crowded = served_ * 4 >= limits_.max_connections * 3;
    if (crowded == crowded_)
        return;
    crowded_ = crowded;
    // A closed connection awaiting deletion may still be in this list; it no longer counts as
    // idle, so setCrowded() arms no timer on it.
    const auto connections = findChildren<QHttpConnection*>(QString(), Qt::FindDirectChildrenOnly);
    for (QHttpConnection* connection : connections)
        connection->setCrowded(crowded_);
}

} // namespace qhttp::server
