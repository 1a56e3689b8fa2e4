/*
 * Peeks at a new connection's first bytes and settles it in one of three ways: the socket is
 * handed on as plain HTTP or as an event stream, it gets an error answer, or it is dropped.
 * start() examines at once, and each readyRead examines again until decided_ is set. One timer
 * bounds the wait for the head and, after a refusal, the wait for the answer to leave. The signals
 * can fire inside start(), so receivers must be connected before it is called.
 */
#include "api/ControlApiDoorway.h"

#include "api/ApiAccess.h"
#include "api/ApiLog.h"
#include "api/ControlApi.h"
#include "net/HttpMessageParser.h"

#include <QDebug>
#include <QJsonDocument>
#include <QTcpSocket>

#include <algorithm>

namespace kalo::pc {

namespace {

// Only the connection's first request can become the event stream.
const QByteArray kEventsLine = QByteArrayLiteral("GET /v1/events");

bool asksForWebSocket(const qhttp::THeaderHash& headers)
{
    return headers.value("upgrade").trimmed().toLower() == "websocket";
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    default:
        return "Request Header Fields Too Large";
    }
}

} // namespace

ControlApiDoorway::ControlApiDoorway(QTcpSocket* socket, const QByteArray& token, QObject* parent)
    : QObject(parent)
    , socket_(socket)
    , token_(token)
{
    socket_->setParent(this);
    // Qt reads no further ahead than one head may be, so a client cannot make us buffer more.
    socket_->setReadBufferSize(kMaxHeadBytes);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        qCWarning(lcApi) << "Control API dropped a connection whose request did not arrive in"
                         << kHeadTimeoutMs << "ms";
        drop();
    });
    connect(socket_, &QTcpSocket::readyRead, this, &ControlApiDoorway::examine);
    connect(socket_, &QTcpSocket::disconnected, this, &ControlApiDoorway::drop);
}

void ControlApiDoorway::start()
{
    deadline_.start(kHeadTimeoutMs);
    // Bytes may have arrived before readyRead was connected, so the first look does not wait for
    // the signal.
    examine();
}

void ControlApiDoorway::examine()
{
    if (decided_)
        return;
    const QByteArray seen = socket_->peek(kMaxHeadBytes);
    const int compared = std::min(seen.size(), kEventsLine.size());
    // Compares only as much as has arrived: "POST" differs at once and goes to HTTP, while "GET
    // /v1" still matches and waits for more.
    if (seen.left(compared) != kEventsLine.left(compared)) {
        handOver(false);
        return;
    }
    if (seen.size() <= kEventsLine.size())
        return;
    // The line is 14 characters long, so this is the 15th: a space or a query keeps the request a
    // candidate, while "/v1/eventsX" is another route and goes to HTTP.
    const char next = seen.at(kEventsLine.size());
    if (next != ' ' && next != '?') {
        handOver(false);
        return;
    }
    const int end = seen.indexOf("\r\n\r\n");
    if (end < 0) {
        // The peek and the socket's read buffer share this limit, so a head without its end in
        // 8192 bytes would not be seen whole by waiting.
        if (seen.size() >= kMaxHeadBytes)
            refuse(431, "the request head is too large");
        return;
    }
    examineEventRequest(seen.left(end + 4));
}

void ControlApiDoorway::examineEventRequest(const QByteArray& head)
{
    qhttp::HttpMessageParser parser(qhttp::HttpMessageParser::Kind::Request);
    parser.feed(head.constData(), size_t(head.size()));
    const auto events = parser.takeEvents();
    if (parser.error() != qhttp::HttpMessageParser::Error::None || events.empty()
        || events.front().type != qhttp::HttpMessageParser::Event::Head) {
        refuse(400, "malformed request");
        return;
    }
    const qhttp::THeaderHash& headers = events.front().head.headers;
    if (!asksForWebSocket(headers)) {
        // A plain GET of the stream is HTTP's to answer, with 426.
        handOver(false);
        return;
    }
    const ApiAccess::Verdict verdict = ApiAccess::check(headers, token_);
    if (verdict.status != 0) {
        refuse(verdict.status, verdict.error);
        return;
    }
    handOver(true);
}

void ControlApiDoorway::refuse(int status, const char* text)
{
    // Set first, so that bytes still arriving do not start another examination.
    decided_ = true;
    qCWarning(lcApi) << "Control API refused an event stream:" << status << text;
    const QByteArray body = QJsonDocument(ControlApi::error(text)).toJson(QJsonDocument::Compact);
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status)
                        + "\r\nContent-Type: application/json\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
    if (status == 401)
        answer += "WWW-Authenticate: Bearer\r\n";
    answer += "\r\n" + body;
    socket_->write(answer);
    socket_->disconnectFromHost();
    // disconnected() ends this object once the answer is out; the deadline if it never is.
    deadline_.start(kHeadTimeoutMs);
}

void ControlApiDoorway::handOver(bool events)
{
    decided_ = true;
    deadline_.stop();
    // A later disconnect is the receiver's concern and must not reach drop().
    disconnect(socket_, nullptr, this, nullptr);
    QTcpSocket* socket = socket_;
    socket_ = nullptr;
    // Without a parent the socket outlives this object; the buffer size of 0 then lifts the read
    // limit.
    socket->setParent(nullptr);
    socket->setReadBufferSize(0);
    if (events)
        emit eventConnection(socket);
    else
        emit httpConnection(socket);
    deleteLater();
}

void ControlApiDoorway::drop()
{
    if (socket_) {
        // abort() can emit disconnected, which would call drop() again.
        disconnect(socket_, nullptr, this, nullptr);
        socket_->abort();
    }
    deleteLater();
}

} // namespace kalo::pc
