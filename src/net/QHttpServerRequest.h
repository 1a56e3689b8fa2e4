#pragma once

#include "net/HttpMessageParser.h"
#include "net/QHttpTypes.h"

#include <QHostAddress>
#include <QObject>
#include <QUrl>

namespace qhttp::server {

class QHttpConnection;

// A request received by QHttpServer, handed to the server's handler as soon as its head has
// arrived. The body then arrives in order through data(), or, after collectData(n), is kept
// in memory up to n bytes. end() fires once when the body is complete, or early when a
// collected body would grow past n: collectedData() then holds the first n bytes, the rest
// is discarded and the connection closes after the answer.
//
// Owned by the server. It lives until its answer has ended and its end() has been handled
// (or the connection is lost, in which case end() never fires); objects parented to it are
// destroyed with it.
class QHttpRequest : public QObject
{
    Q_OBJECT
public:
    THttpMethod method() const { return static_cast<THttpMethod>(head_.method); }
    QString methodString() const;
    const QUrl& url() const { return url_; }
    // "1.1" or "1.0".
    QString httpVersion() const;
    // Field names in lower case.
    const THeaderHash& headers() const { return head_.headers; }
    QHostAddress remoteAddress() const { return remote_address_; }
    quint16 remotePort() const { return remote_port_; }

    // Keeps the body in memory up to max_bytes (negative counts as 0) instead of emitting
    // data(). Call it from the handler, before the body arrives.
    void collectData(int max_bytes);
    const QByteArray& collectedData() const { return collected_; }

signals:
    void data(const QByteArray& chunk);
    void end();

private:
    friend class QHttpConnection;
    QHttpRequest(QHttpConnection* connection, const HttpHead& head,
                 const QHostAddress& remote_address, quint16 remote_port);
    // False once a collected body has reached its limit.
    bool deliverBody(const QByteArray& chunk);

    HttpHead head_;
    QUrl url_;
    QHostAddress remote_address_;
    quint16 remote_port_;
    bool collecting_ = false;
    int collect_limit_ = 0;
    QByteArray collected_;
};

} // namespace qhttp::server
