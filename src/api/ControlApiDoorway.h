#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace kalo::pc {

// The first moments of one connection to the control API: decides from the first request's
// head, peeked without being consumed, whether the connection is an event-stream WebSocket
// or plain HTTP, and hands the socket over untouched, so whichever side takes it reads the
// head from the start. Our HTTP server never gives a socket away once it has parsed a head,
// and Qt's WebSocket server checks no bearer token, so the choice and the event stream's
// access check are made here, before either sees a byte. Owns the socket until it is handed
// over; refuses (answered and closed) or drops a connection whose head is too long, comes
// too slowly or fails the access check, and then deletes itself.
class ControlApiDoorway : public QObject
{
    Q_OBJECT
public:
    // A head that does not fit is answered 431: every request of the API fits in far less.
    static constexpr int kMaxHeadBytes = 8 * 1024;
    static constexpr int kHeadTimeoutMs = 5000;

    ControlApiDoorway(QTcpSocket* socket, const QByteArray& token, QObject* parent);
    void start();

signals:
    // The socket is the receiver's from then on; this object deletes itself after either.
    void httpConnection(QTcpSocket* socket);
    void eventConnection(QTcpSocket* socket);

private:
    void examine();
    void examineEventRequest(const QByteArray& head);
    void refuse(int status, const char* text);
    void handOver(bool events);
    void drop();

    QTcpSocket* socket_;
    const QByteArray token_;
    QTimer deadline_;
    bool decided_ = false;
};

} // namespace kalo::pc
