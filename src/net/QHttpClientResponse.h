#pragma once

#include "net/HttpMessageParser.h"
#include "net/QHttpTypes.h"

#include <QObject>
#include <QString>

namespace qhttp::client {

class QHttpClient;

// An answer received by QHttpClient, handed to the caller's response callback as soon as its
// head has arrived. The body then arrives in order through data(), or, after collectData(n),
// is kept in memory up to n bytes. end() fires once when the answer is complete, or early
// when a collected body would grow past n: collectedData() then holds the first n bytes and
// the rest is not read (the connection is closed). An answer that breaks off (time-out, the
// server closing mid-body, malformed data) never fires end(); the client reports it through
// QHttpClient::connectingTimeOut() instead. Owned by the client; valid until the client
// starts its next request or is destroyed.
class QHttpResponse : public QObject
{
    Q_OBJECT
public:
    int status() const { return head_.status; }
    QString statusString() const { return QString::fromLatin1(head_.reason); }
    // "1.1" or "1.0".
    QString httpVersion() const;
    // Field names in lower case.
    const THeaderHash& headers() const { return head_.headers; }

    // Keeps the body in memory up to max_bytes (negative counts as 0) instead of emitting
    // data(). Call it from the response callback, before the body arrives.
    void collectData(int max_bytes);
    const QByteArray& collectedData() const { return collected_; }

signals:
    void data(const QByteArray& chunk);
    void end();

private:
    friend class QHttpClient;
    QHttpResponse(QHttpClient* client, const HttpHead& head);
    // False once a collected body has reached its limit: the answer ends there.
    bool deliverBody(const QByteArray& chunk);

    HttpHead head_;
    bool collecting_ = false;
    int collect_limit_ = 0;
    QByteArray collected_;
};

} // namespace qhttp::client
