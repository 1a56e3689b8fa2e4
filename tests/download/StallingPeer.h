#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// An HTTP peer on loopback that answers every request without ever finishing the answer,
// while sending often enough that no silence time-out runs out: endless interim answers, a
// head one byte at a time, or a body one byte at a time. Each connection keeps going until
// the client leaves.
class StallingPeer : public QObject
{
public:
    enum class Mode { EndlessContinue, TrickledHead, TrickledBody };

    // body_length is the Content-Length a trickled body announces.
    StallingPeer(Mode mode, int gap_ms, qint64 body_length = 0)
        : mode_(mode)
        , gap_ms_(gap_ms)
        , body_length_(body_length)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                serve(s);
        });
    }

    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    int requests() const { return requests_; }
    // Connections whose client has gone.
    int dropped() const { return dropped_; }

private:
    void serve(QTcpSocket* s)
    {
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            ++dropped_;
            s->deleteLater();
        });
        auto* head = new QByteArray;
        connect(s, &QObject::destroyed, [head] { delete head; });
        connect(s, &QTcpSocket::readyRead, this, [this, s, head] {
            const bool started = head->contains("\r\n\r\n");
            *head += s->readAll();
            if (!started && head->contains("\r\n\r\n")) {
                ++requests_;
                start(s);
            }
        });
    }

    void start(QTcpSocket* s)
    {
        QByteArray each = "a";
        switch (mode_) {
        case Mode::EndlessContinue:
            each = "HTTP/1.1 100 Continue\r\n\r\n";
            s->write(each);
            break;
        case Mode::TrickledHead:
            s->write("HTTP/1.1 200 OK\r\nX-Slow: ");
            break;
        case Mode::TrickledBody:
            s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body_length_)
                     + "\r\n\r\n");
            break;
        }
        auto* timer = new QTimer(s);
        connect(timer, &QTimer::timeout, s, [s, each] { s->write(each); });
        timer->start(gap_ms_);
    }

    QTcpServer server_;
    Mode mode_;
    int gap_ms_;
    qint64 body_length_;
    int requests_ = 0;
    int dropped_ = 0;
};
