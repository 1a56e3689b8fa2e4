/*
 * Fills a received request from its parsed head and peer address, and gives its method as text.
 */
#include "net/QHttpServerRequest.h"

#include "net/QHttpServerConnection.h"

namespace qhttp::server {

// TolerantMode lets QUrl mend a malformed target, such as one with a lone percent sign, instead of
// rejecting it.
QHttpRequest::QHttpRequest(QHttpConnection* connection, const HttpHead& head,
                           const QHostAddress& remote_address, quint16 remote_port)
    : QHttpIncomingMessage(connection, head)
    , url_(QUrl::fromEncoded(head.target, QUrl::TolerantMode))
    , remote_address_(remote_address)
    , remote_port_(remote_port)
{
}

QString QHttpRequest::methodString() const
{
    return QString::fromLatin1(http_method_str(static_cast<http_method>(head_.method)));
}

} // namespace qhttp::server
