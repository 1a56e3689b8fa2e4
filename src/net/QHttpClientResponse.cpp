/*
 * Passes the client, as owner, and the parsed head to the base class.
 */
#include "net/QHttpClientResponse.h"

#include "net/QHttpClient.h"

namespace qhttp::client {

QHttpResponse::QHttpResponse(QHttpClient* client, const HttpHead& head)
    : QHttpIncomingMessage(client, head)
{
}

} // namespace qhttp::client
