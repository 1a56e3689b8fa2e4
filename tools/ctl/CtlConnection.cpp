/*
 * Talks to the control API on the local machine, either with one HTTP request or through a
 * WebSocket that delivers events. Both calls build their own client and block in a local event
 * loop until a signal ends it, so callers can use them like plain functions, given a running Qt
 * application object. The port and the bearer token are the only state shared between calls.
 */
#include "CtlConnection.h"

#include "net/QHttpClient.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace {

QUrl apiUrl(const char* scheme, quint16 port, const QString& path)
{
    QUrl url;
    url.setScheme(QLatin1String(scheme));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    // The path arrives percent-encoded. Tolerant mode keeps it so, where decoded mode would encode
    // the percent sign again and turn "%2F" into "%252F".
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

} // namespace

CtlConnection::CtlConnection(quint16 port, const QByteArray& token)
    : port_(port)
    , token_(token)
{
}

// Two flags decide the outcome: connected is set when the request is written, ended when the whole
// answer is in. An HTTP error status still counts as Answered and is left to the caller.
CtlConnection::Answer CtlConnection::request(const QByteArray& method, const QString& path,
                                             const QByteArray& body) const
{
    using namespace qhttp::client;
    Answer answer;
    QHttpClient client;
    client.setConnectingTimeOut(kConnectTimeoutMs);
    client.setResponseTimeOut(kAnswerTimeoutMs);
    QEventLoop loop;
    bool connected = false;
    bool ended = false;
    QObject::connect(&client, &QHttpClient::connectingTimeOut, &loop, &QEventLoop::quit);
    const auto send = [&](QHttpRequest* req) {
        connected = true;
        req->addHeader("authorization", "Bearer " + token_);
        req->addHeader("accept", "application/json");
        if (!body.isEmpty())
            req->addHeader("content-type", "application/json");
        req->end(body);
    };
    const auto receive = [&](QHttpResponse* res) {
        answer.status = res->status();
        res->collectData(kMaxAnswerBytes);
        // The body is copied at the end of the response, so a connection lost midway leaves a
        // status but no partial body, and the outcome is Broken.
        QObject::connect(res, &QHttpResponse::end, &loop, [&, res] {
            answer.body = res->collectedData();
            ended = true;
            loop.quit();
        });
    };
    // Anything but "POST" goes out as GET; CtlCommand produces just these two.
    const qhttp::THttpMethod verb = method == "POST" ? qhttp::EHTTP_POST : qhttp::EHTTP_GET;
    if (!client.request(verb, apiUrl("http", port_, path), send, receive)) {
        answer.outcome = Answer::Outcome::Broken;
        answer.error = QStringLiteral("the request could not be made");
        return answer;
    }
    loop.exec();
    if (ended) {
        answer.outcome = Answer::Outcome::Answered;
        return answer;
    }
    answer.outcome = connected ? Answer::Outcome::Broken : Answer::Outcome::NoConnection;
    answer.error = client.errorString();
    return answer;
}

// Calls on_event for each text message until count is reached or the stream closes; a count of 0
// sets no limit. The error string must come in empty, or its old text would hide the reason for a
// refusal.
CtlConnection::StreamEnd
CtlConnection::streamEvents(int count, const std::function<void(const QByteArray&)>& on_event,
                            QString* error) const
{
    QWebSocket socket;
    socket.setMaxAllowedIncomingMessageSize(kMaxAnswerBytes);
    socket.setMaxAllowedIncomingFrameSize(kMaxAnswerBytes);
    // Declared after the socket and so destroyed before it: the handlers bound to the loop are
    // gone by the time the socket's destructor could emit signals that touch these locals.
    QEventLoop loop;
    QTimer opening;
    opening.setSingleShot(true);
    bool opened = false;
    int received = 0;
    StreamEnd end = StreamEnd::Closed;
    QObject::connect(&socket, &QWebSocket::connected, &loop, [&] {
        opened = true;
        opening.stop();
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&opening, &QTimer::timeout, &loop, [&] {
        *error
            = QStringLiteral("the event stream did not open within %1 ms").arg(kConnectTimeoutMs);
        loop.quit();
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString& message) {
        // quit() takes effect only once control is back in the loop, so messages already received
        // may still arrive and must not be printed beyond the count.
        if (count > 0 && received >= count)
            return;
        on_event(message.toUtf8());
        if (count > 0 && ++received >= count) {
            end = StreamEnd::CountReached;
            loop.quit();
        }
    });
    QObject::connect(&socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
                     &loop, [&](QAbstractSocket::SocketError) {
                         // Once the stream is open, an error is not reported here; the disconnect
                         // that ends the loop makes the result Closed.
                         if (!opened) {
                             *error = socket.errorString();
                             loop.quit();
                         }
                     });
    QNetworkRequest request(apiUrl("ws", port_, QStringLiteral("/v1/events")));
    request.setRawHeader("Authorization", "Bearer " + token_);
    // The handlers and the timer are in place before open(), so no early signal is missed.
    opening.start(kConnectTimeoutMs);
    socket.open(request);
    loop.exec();
    if (!opened) {
        if (error->isEmpty())
            *error = QStringLiteral("the application refused the event stream");
        return StreamEnd::NotOpened;
    }
    // Drops the connection at once, without waiting for a closing handshake.
    socket.abort();
    return end;
}
