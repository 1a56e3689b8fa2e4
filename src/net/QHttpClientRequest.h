#pragma once

#include "net/HttpHeaderList.h"
#include "net/QHttpTypes.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

namespace qhttp::client {

class QHttpClient;

// The request a QHttpClient is about to send, handed to the caller's request callback once
// the connection is up. The caller adds header fields and calls end() with the body; a
// callback that returns without calling end() sends the request with an empty body.
//
// "Host" is added first unless the caller sets it. "content-length" always states the size
// of the body actually sent: a value the caller set is corrected, and a body-less GET, HEAD
// or DELETE carries none unless the caller asked for it. The body is sent whole, never
// chunked. Owned by the client; valid until the client starts its next request.
class QHttpRequest : public QObject
{
    Q_OBJECT
public:
    // Names or values with CR, LF or NUL are refused with a warning.
    void addHeader(const QByteArray& field, const QByteArray& value);
    // An integer value is sent as its decimal text.
    void addHeader(const QByteArray& field, qint64 value);
    void end(const QByteArray& body = QByteArray());

    THttpMethod method() const { return method_; }
    QUrl url() const { return url_; }
    bool isEnded() const { return ended_; }

private:
    friend class QHttpClient;
    QHttpRequest(QHttpClient* client, THttpMethod method, const QUrl& url);
    QByteArray serialize(const QByteArray& body) const;

    QPointer<QHttpClient> client_;
    THttpMethod method_;
    QUrl url_;
    HttpHeaderList headers_;
    bool ended_ = false;
};

} // namespace qhttp::client
