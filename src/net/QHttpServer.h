#pragma once

#include "net/QHttpServerConnection.h"
#include "net/QHttpServerLimits.h"
#include "net/QHttpServerRequest.h"
#include "net/QHttpServerResponse.h"
#include "net/QHttpTypes.h"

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
// malformed requests are answered 400; both close the connection. The connection count and
// the idle, head and transfer time-outs are those of QHttpServerLimits (see there). Request
// bodies are never held unless the handler asks for collectData(n), and then only n bytes.
class QHttpServer : public QObject
{
    Q_OBJECT
public:
    using TServerHandler = std::function<void(QHttpRequest*, QHttpResponse*)>;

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
    // Connections being served, not counting those turned away.
    int connectionCount() const { return served_; }

private:
    void onNewConnection();

    QTcpServer* tcp_server_;
    TServerHandler handler_;
    QHttpServerLimits limits_;
    int served_ = 0;
    int rejected_ = 0;
};

} // namespace qhttp::server
