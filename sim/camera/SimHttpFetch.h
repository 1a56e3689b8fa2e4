#pragma once

#include "sim/camera/SimHttpBodyReader.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace kalo::pc {

// One HTTP/1.1 exchange of the camera's own client with a server, on a connection of its
// own that leaves from the camera's address. It is written apart from the application's
// HTTP facility on purpose: with both ends from one code base a fault in it could cancel
// itself out. Every exchange ends within its time-outs: no connection within the
// connecting time-out, or a server silent for the idle time-out, fails it.
//
// The body is handed on as it arrives and never held here; the answer head is held up to
// kMaxHeadBytes. finished() fires exactly once per start(), unless abort() came first. It
// runs in the object's thread; do not delete the object from its handlers (deleteLater).
class SimHttpFetch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxHeadBytes = 16 * 1024;
    static constexpr int kReadBufferBytes = 256 * 1024;

    struct Target
    {
        // The camera's side of the link, where its connections leave from; null for any.
        QHostAddress local;
        QHostAddress server;
        quint16 port = 0;
        int connect_timeout_ms = 5000;
        int idle_timeout_ms = 10000;
    };

    // Takes each piece of the body; false ends the exchange as a failure.
    using BodySink = std::function<bool(const QByteArray& piece)>;

    explicit SimHttpFetch(const Target& target, QObject* parent = nullptr);
    ~SimHttpFetch() override;

    // path_and_query is sent as it is, so it must already be percent-encoded.
    void start(const QByteArray& method, const QByteArray& path_and_query,
               const QByteArray& content_type, const QByteArray& body, BodySink sink);
    // Drops the connection at once, as a camera that lost power does; nothing fires.
    void abort();

    int status() const { return status_; }

signals:
    void finished(bool ok, const QString& error);

private:
    void onConnected();
    void onReadyRead();
    void onClosed();
    void onIdle();
    // True when the head is complete and valid; with error set when it is invalid.
    bool takeHead(QString& error);
    void takeBody();
    void finish(bool ok, const QString& error);

    const Target target_;
    QTcpSocket* socket_;
    QTimer idle_;
    QByteArray request_;
    BodySink sink_;
    QByteArray input_;
    bool head_done_ = false;
    bool done_ = true;
    int status_ = 0;
    QHash<QByteArray, QByteArray> headers_;
    SimHttpBodyReader body_;
};

} // namespace kalo::pc
