#pragma once

#include "net/QHttpServerConnection.h"
#include "net/QHttpServerLimits.h"
#include "net/QHttpServerRequest.h"
#include "net/QHttpServerResponse.h"
#include "net/QHttpTypes.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <functional>

class QTcpServer;

namespace qhttp::server {

// Asynchronous HTTP/1.1 server. The handler runs once per request, in the thread that owns
// the server, as soon as the request's head has arrived; it answers through the response,
// at once or later. Keep-alive and pipelining follow HTTP/1.1; answers go out in request
// order.
//
// Bounded: request heads are limited to kMaxHeadBytes and kMaxHeaderCount (answered 431);
// malformed requests are answered 400; both close the connection. The connection counts,
// overall and per peer, and the time-outs are those of QHttpServerLimits (see there). Request
// bodies are never held unless the handler asks for collectData(n), and then only n bytes.
class QHttpServer : public QObject
{
    Q_OBJECT
public:
    using TServerHandler = std::function<void(QHttpRequest*, QHttpResponse*)>;
    // Whether a peer may connect at all, asked as each connection is accepted.
    using TPeerFilter = std::function<bool(const QHostAddress&)>;

    explicit QHttpServer(QObject* parent = nullptr);
    ~QHttpServer() override;

    // Port 0 picks a free port; serverPort() tells which.
    bool listen(const QHostAddress& address, quint16 port, const TServerHandler& handler);
    bool isListening() const;
    // Accepts no new connection; those open are served to their end.
    void stopListening();
    quint16 serverPort() const;

    // For connections accepted from then on.
    void setLimits(const QHttpServerLimits& limits) { limits_ = limits; }
    const QHttpServerLimits& limits() const { return limits_; }
    // For connections accepted from then on: a peer it refuses is closed at once, before a
    // byte is read, and holds no slot.
    void setPeerFilter(const TPeerFilter& filter) { peer_filter_ = filter; }
    // Connections being served, not counting those turned away.
    int connectionCount() const { return served_; }

private:
    void onNewConnection();
    bool admitPeer(QTcpSocket* socket, const QString& peer);
    void updateCrowded();

    QTcpServer* tcp_server_;
    TServerHandler handler_;
    TPeerFilter peer_filter_;
    QHttpServerLimits limits_;
    int served_ = 0;
    int rejected_ = 0;
    bool crowded_ = false;
    // Open connections by peer address, served and turned away alike.
    QHash<QString, int> per_peer_;
};

} // namespace qhttp::server
