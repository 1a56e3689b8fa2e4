#pragma once

#include "net/QHttpIncomingMessage.h"

namespace qhttp::client {

class QHttpClient;

// An answer received by QHttpClient, handed to the caller's response callback as soon as its
// head has arrived; collectData() is to be called from that callback. When a collected body
// outgrows its limit the rest is not read (the connection is closed). An answer that breaks
// off (time-out, the server closing mid-body, malformed data) never fires end(); the client
// reports it through QHttpClient::connectingTimeOut() instead. Owned by the client; valid
// until the client starts its next request or is destroyed.
class QHttpResponse : public QHttpIncomingMessage
{
    Q_OBJECT
public:
    int status() const { return head_.status; }
    QString statusString() const { return QString::fromLatin1(head_.reason); }

private:
    friend class QHttpClient;
    QHttpResponse(QHttpClient* client, const HttpHead& head);
};

} // namespace qhttp::client
