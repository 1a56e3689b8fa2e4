#include "net/QHttpServerRequest.h"

#include "net/QHttpServerConnection.h"

namespace qhttp::server {

QHttpRequest::QHttpRequest(QHttpConnection* connection, const HttpHead& head,
                           const QHostAddress& remote_address, quint16 remote_port)
    : QObject(connection)
    , head_(head)
    , url_(QUrl::fromEncoded(head.target, QUrl::TolerantMode))
    , remote_address_(remote_address)
    , remote_port_(remote_port)
{
}

QString QHttpRequest::methodString() const
{
    return QString::fromLatin1(http_method_str(static_cast<http_method>(head_.method)));
}

QString QHttpRequest::httpVersion() const
{
    return QStringLiteral("%1.%2").arg(head_.version_major).arg(head_.version_minor);
}

void QHttpRequest::collectData(int max_bytes)
{
    collecting_ = true;
    collect_limit_ = qMax(0, max_bytes);
    collected_.reserve(qMin(collect_limit_, 64 * 1024));
}

bool QHttpRequest::deliverBody(const QByteArray& chunk)
{
    if (!collecting_) {
        emit data(chunk);
        return true;
    }
    const int room = collect_limit_ - collected_.size();
    if (chunk.size() <= room) {
        collected_ += chunk;
        return true;
    }
    collected_ += chunk.left(room);
    return false;
}

} // namespace qhttp::server
