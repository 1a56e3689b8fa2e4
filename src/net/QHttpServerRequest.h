#pragma once

#include "net/QHttpIncomingMessage.h"

#include <QHostAddress>
#include <QUrl>

namespace qhttp::server {

class QHttpConnection;

// A request received by QHttpServer, handed to the server's handler as soon as its head has
// arrived; collectData() is to be called from that handler. When a collected body outgrows
// its limit the rest is discarded and the connection closes after the answer.
//
// Owned by the server. It lives until its answer has ended and its end() has been handled
// (or the connection is lost, in which case end() never fires); objects parented to it are
// destroyed with it.
class QHttpRequest : public QHttpIncomingMessage
{
    Q_OBJECT
public:
    THttpMethod method() const { return static_cast<THttpMethod>(head_.method); }
    QString methodString() const;
    const QUrl& url() const { return url_; }
    QHostAddress remoteAddress() const { return remote_address_; }
    quint16 remotePort() const { return remote_port_; }

private:
    friend class QHttpConnection;
    QHttpRequest(QHttpConnection* connection, const HttpHead& head,
                 const QHostAddress& remote_address, quint16 remote_port);

    QUrl url_;
    QHostAddress remote_address_;
    quint16 remote_port_;
};

} // namespace qhttp::server
