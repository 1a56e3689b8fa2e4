#pragma once

#include "net/HttpMessageParser.h"
#include "net/QHttpTypes.h"

#include <QObject>
#include <QString>

namespace qhttp {

// A received message, a request on the server side or an answer on the client side, handed
// out as soon as its head has arrived. The body then arrives in order through data(), or,
// after collectData(n), is kept in memory up to n bytes. end() fires once when the body is
// complete, or early when a collected body would grow past n: collectedData() then holds the
// first n bytes and the rest is not kept.
class QHttpIncomingMessage : public QObject
{
    Q_OBJECT
public:
    // "1.1" or "1.0".
    QString httpVersion() const;
    // Field names in lower case.
    const THeaderHash& headers() const { return head_.headers; }

    // Keeps the body in memory up to max_bytes (negative counts as 0) instead of emitting
    // data(). Call it before the body arrives.
    void collectData(int max_bytes);
    const QByteArray& collectedData() const { return collected_; }

signals:
    void data(const QByteArray& chunk);
    void end();

protected:
    QHttpIncomingMessage(QObject* owner, const HttpHead& head);
    // False once a collected body has grown past its limit: the message ends there.
    bool deliverBody(const QByteArray& chunk);

    HttpHead head_;

private:
    bool collecting_ = false;
    int collect_limit_ = 0;
    QByteArray collected_;
};

} // namespace qhttp
