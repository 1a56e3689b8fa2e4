#pragma once

#include "api/ControlApi.h"
#include "net/QHttpServerLimits.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QWebSocketServer>

class QTcpSocket;
class QWebSocket;

namespace qhttp::server {
class QHttpRequest;
class QHttpResponse;
} // namespace qhttp::server

namespace kalo::pc {

// The control API on 127.0.0.1 and nowhere else: HTTP/1.1 JSON on our own HTTP connection
// and, on the same port, the event stream as a WebSocket (GET /v1/events as a connection's
// first request). Each connection is first read by a ControlApiDoorway, which passes it on
// whole. Every request must pass ApiAccess; the backend's events go to every stream client.
// Bounded everywhere: connections, stream clients, head and body sizes, the time a request
// may take, and the events queued for a client that does not read.
class ControlApiServer : public QObject
{
    Q_OBJECT
public:
    // HTTP connections and connections not yet sorted, together.
    static constexpr int kMaxConnections = 512;
    static constexpr int kMaxEventClients = 32;
    static constexpr int kMaxBodyBytes = 4096;
    // A stream client with this much still unsent is cut off.
    static constexpr qint64 kMaxEventBacklogBytes = 1024 * 1024;
    // Longer than a frame exchange with its resend, shorter than the connection's own limits.
    static constexpr int kAnswerTimeoutMs = 5000;

    // The backend must outlive this object. An empty token refuses every request.
    ControlApiServer(ControlApiBackend* backend, const QByteArray& token,
                     QObject* parent = nullptr);
    ~ControlApiServer() override;

    // On 127.0.0.1 at port (0 picks a free one). False, with one log line, when it is taken.
    bool listen(quint16 port);
    quint16 serverPort() const { return tcp_server_.serverPort(); }

    int connectionCount() const { return open_; }
    int eventClientCount() const { return clients_.size(); }

private:
    void onNewConnection();
    void serveHttp(QTcpSocket* socket);
    void serveEvents(QTcpSocket* socket);
    void onEventClient();
    void handleRequest(qhttp::server::QHttpRequest* request,
                       qhttp::server::QHttpResponse* response);
    void broadcast(const QJsonObject& event);

    ControlApi api_;
    const QByteArray token_;
    qhttp::server::QHttpServerLimits limits_;
    QTcpServer tcp_server_;
    QWebSocketServer ws_server_;
    int open_ = 0;
    QList<QWebSocket*> clients_;
};

} // namespace kalo::pc
