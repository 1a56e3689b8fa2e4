/*
 * Accepts loopback connections, gives those within the limit to a doorway for sorting, and serves
 * them as HTTP or as WebSocket event streams. An HTTP request passes the access and size checks
 * before api_ handles it, and its reply comes back through a callback, perhaps later. Each backend
 * event is turned into text once and sent to the clients in clients_. open_ counts doorways and
 * HTTP connections; an event stream leaves that count with its doorway and is counted by clients_.
 * The constructor ties the signals together, but nothing is accepted until listen() succeeds.
 */
#include "api/ControlApiServer.h"

#include "api/ApiAccess.h"
#include "api/ApiLog.h"
#include "api/ControlApiDoorway.h"
#include "net/QHttpServerConnection.h"
#include "net/QHttpServerRequest.h"
#include "net/QHttpServerResponse.h"

#include <QDebug>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace kalo::pc {

using qhttp::server::QHttpConnection;
using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

namespace {

// Stream clients send us nothing we read; anything larger than this closes them.
constexpr qint64 kMaxIncomingMessageBytes = 4096;

void sendJson(QHttpResponse* response, int status, const QJsonObject& body)
{
    response->setStatusCode(status);
    response->addHeader("Content-Type", "application/json");
    response->addHeader("Cache-Control", "no-store");
    if (status == 401)
        response->addHeader("WWW-Authenticate", "Bearer");
    response->end(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

qhttp::server::QHttpServerLimits apiLimits()
{
    // Local clients send small requests quickly; a slow one only holds a slot for long.
    qhttp::server::QHttpServerLimits limits;
    // The idle and I/O limits are twice kAnswerTimeoutMs, 10000 against 5000 ms, which leaves
    // handleRequest() time to send its own 504.
    limits.idle_timeout_ms = 10000;
    limits.head_timeout_ms = 5000;
    limits.body_timeout_ms = 5000;
    limits.io_timeout_ms = 10000;
    limits.linger_ms = 1000;
    return limits;
}

} // namespace

ControlApiServer::ControlApiServer(ControlApiBackend* backend, const QByteArray& token,
                                   QObject* parent)
    : QObject(parent)
    , api_(backend)
    , token_(token)
    , limits_(apiLimits())
    , ws_server_(QStringLiteral("pravix-kivucam"), QWebSocketServer::NonSecureMode)
{
    // ws_server_ does not listen itself; it gets its sockets from serveEvents(), so this bounds
    // the handshake after the doorway has let go.
    ws_server_.setHandshakeTimeout(ControlApiDoorway::kHeadTimeoutMs);
    connect(&tcp_server_, &QTcpServer::newConnection, this, &ControlApiServer::onNewConnection);
    connect(&ws_server_, &QWebSocketServer::newConnection, this, &ControlApiServer::onEventClient);
    connect(backend, &ControlApiBackend::eventRaised, this, &ControlApiServer::broadcast);
}

ControlApiServer::~ControlApiServer()
{
    // Connections and doorways still open go with this object's children, after its members:
    // none may report its end to a server that is half gone.
    for (QObject* child : children())
        child->disconnect(this);
    // These clients have no parent, so they are deleted here. Disconnecting first keeps abort()
    // from running the handler that would change clients_ during this loop and schedule a second
    // deletion.
    for (QWebSocket* client : qAsConst(clients_)) {
        client->disconnect(this);
        client->abort();
        delete client;
    }
}

bool ControlApiServer::listen(quint16 port)
{
    if (token_.isEmpty()) {
        qCWarning(lcApi) << "Control API not started: there is no token";
        return false;
    }
    if (!tcp_server_.listen(QHostAddress::LocalHost, port)) {
        qCWarning(lcApi) << "Control API cannot listen on 127.0.0.1 port" << port << ":"
                         << tcp_server_.errorString();
        return false;
    }
    qCInfo(lcApi) << "Control API listening on 127.0.0.1 port" << tcp_server_.serverPort();
    return true;
}

void ControlApiServer::onNewConnection()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket* socket = tcp_server_.nextPendingConnection()) {
        if (open_ >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Counted before start(), which may hand the socket over at once. A lone HTTP connection
        // takes the count from 0 to 1, to 2 while its doorway awaits deletion, and back to 1 when
        // the doorway is destroyed.
        ++open_;
        auto* doorway = new ControlApiDoorway(socket, token_, this);
        // Counted until handed over; an HTTP connection is counted again until it closes.
        connect(doorway, &QObject::destroyed, this, [this] { --open_; });
        connect(doorway, &ControlApiDoorway::httpConnection, this, &ControlApiServer::serveHttp);
        connect(doorway, &ControlApiDoorway::eventConnection, this, &ControlApiServer::serveEvents);
        doorway->start();
    }
}

void ControlApiServer::serveHttp(QTcpSocket* socket)
{
    ++open_;
    auto* connection = new QHttpConnection(
        socket,
        [this](QHttpRequest* request, QHttpResponse* response) {
            handleRequest(request, response);
        },
        limits_, this);
    connect(connection, &QHttpConnection::closed, this, [this] { --open_; });
    connection->start();
}

void ControlApiServer::serveEvents(QTcpSocket* socket)
{
    if (clients_.size() >= kMaxEventClients) {
        qCWarning(lcApi) << "Control API refused an event stream:" << clients_.size()
                         << "are open already";
        socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                      "Connection: close\r\n\r\n");
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        return;
    }
    // Qt's server reparents the socket to the WebSocket it makes; one whose handshake fails
    // is still ours when it closes.
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket->parent() == this)
            socket->deleteLater();
    });
    ws_server_.handleConnection(socket);
}

void ControlApiServer::onEventClient()
{
    while (QWebSocket* client = ws_server_.nextPendingConnection()) {
        // Takes the client away from ws_server_, so its life is managed through clients_: it is
        // deleted after it disconnects or in the destructor.
        client->setParent(nullptr);
        client->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
        client->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
        clients_.append(client);
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            // Off the list before deletion, so broadcast() cannot meet a deleted client.
            clients_.removeOne(client);
            client->deleteLater();
        });
        qCInfo(lcApi) << "Control API event stream opened," << clients_.size() << "open";
    }
}

void ControlApiServer::handleRequest(QHttpRequest* request, QHttpResponse* response)
{
    const ApiAccess::Verdict verdict = ApiAccess::check(request->headers(), token_);
    if (verdict.status != 0) {
        qCWarning(lcApi).noquote()
            << "Control API refused" << request->methodString() << request->url().path() << ":"
            << verdict.status << verdict.error;
        sendJson(response, verdict.status, ControlApi::error(verdict.error));
        return;
    }
    // Refuses early by the declared length. A missing header reads as 0 and passes here, so the
    // collected size is checked again at the end.
    if (request->headers().value("content-length").toLongLong() > kMaxBodyBytes) {
        sendJson(response, 413, ControlApi::error("the body is too large"));
        return;
    }
    // One byte more than allowed lets the later test tell a full body from a larger one: 4096
    // bytes pass, 4097 get 413.
    request->collectData(kMaxBodyBytes + 1);
    connect(request, &QHttpRequest::end, this, [this, request, response] {
        if (request->collectedData().size() > kMaxBodyBytes) {
            sendJson(response, 413, ControlApi::error("the body is too large"));
            return;
        }
        const ControlApi::Request call{request->methodString().toLatin1(), request->url().path(),
                                       request->collectedData()};
        // The response may be gone before the camera answers, and the guard is then null. Timer
        // and reply both test isEnded(), so the first to come answers: a camera reply at 6000 ms
        // finds the 504 sent at 5000 ms and is dropped.
        QPointer<QHttpResponse> guard(response);
        // A camera that leaves while its answer is awaited never gives one.
        QTimer::singleShot(kAnswerTimeoutMs, response, [guard] {
            if (guard && !guard->isEnded())
                sendJson(guard, 504, ControlApi::error("the camera did not answer in time"));
        });
        api_.handle(call, [guard](int status, const QJsonObject& body) {
            if (guard && !guard->isEnded())
                sendJson(guard, status, body);
        });
    });
}

void ControlApiServer::broadcast(const QJsonObject& event)
{
    const QString text = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
    // abort() below can remove a client from clients_ through its disconnected handler, so the
    // loop runs over a copy. That handler uses deleteLater(), which keeps the copied pointers
    // valid for the loop.
    const QList<QWebSocket*> clients = clients_;
    for (QWebSocket* client : clients) {
        // Tested before sending, so one event may carry the backlog past 1 MiB; the next event
        // then cuts the client off.
        if (client->bytesToWrite() > kMaxEventBacklogBytes) {
            qCWarning(lcApi) << "Control API closed an event stream that does not read";
            client->abort();
            continue;
        }
        client->sendTextMessage(text);
    }
}

} // namespace kalo::pc
