/*
 * Gathers the caller's header fields and, on the first end(), joins them with the URL and the body
 * into the bytes of one HTTP/1.1 request, which the client gets in a single call. Fields added
 * later no longer reach the message, and a second end() does nothing. The client is held through a
 * guarded pointer, so nothing is sent once it is gone.
 */
#include "net/QHttpClientRequest.h"

#include "net/QHttpClient.h"

namespace qhttp::client {

QHttpRequest::QHttpRequest(QHttpClient* client, THttpMethod method, const QUrl& url)
    : QObject(client)
    , client_(client)
    , method_(method)
    , url_(url)
{
}

void QHttpRequest::addHeader(const QByteArray& field, const QByteArray& value)
{
    headers_.set(field, value);
}

void QHttpRequest::addHeader(const QByteArray& field, qint64 value)
{
    headers_.set(field, QByteArray::number(value));
}

void QHttpRequest::end(const QByteArray& body)
{
    if (ended_) {
        return;
    }
    ended_ = true;
    if (client_) {
        client_->sendRequest(this, serialize(body));
    }
}

QByteArray QHttpRequest::serialize(const QByteArray& body) const
{
    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url_.hasQuery()) {
        target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
    }

    HttpHeaderList fields;
    if (!headers_.contains("Host")) {
        QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
        // An IPv6 address has colons of its own, so brackets set it apart from the port: ::1 on
        // port 8080 gives [::1]:8080.
        if (host.contains(':')) {
            host = '[' + host + ']';
        }
        const int default_port = url_.scheme() == QLatin1String("https") ? 443 : 80;
        if (url_.port(default_port) != default_port) {
            host += ':' + QByteArray::number(url_.port());
        }
        fields.set("Host", host);
    }
    HttpHeaderList own = headers_;
    // The body goes out whole under a stated length, which a Transfer-Encoding field would
    // contradict.
    own.remove("Transfer-Encoding");
    const bool bodyless_method
        = method_ == EHTTP_GET || method_ == EHTTP_HEAD || method_ == EHTTP_DELETE;
    // An empty POST thus states a length of 0, while an empty GET states none.
    if (!body.isEmpty() || !bodyless_method || own.contains("Content-Length")) {
        own.set("Content-Length", QByteArray::number(body.size()));
    }

    QByteArray out;
    out.reserve(256 + body.size());
    out += http_method_str(static_cast<http_method>(method_));
    out += ' ';
    out += target;
    out += " HTTP/1.1\r\n";
    fields.appendTo(out);
    own.appendTo(out);
    out += "\r\n";
    out += body;
    return out;
}

} // namespace qhttp::client
