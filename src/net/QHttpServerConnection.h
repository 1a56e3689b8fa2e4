#pragma once

#include "net/HttpMessageParser.h"
#include "net/QHttpServerLimits.h"
#include "net/ReadBuffer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QSocketNotifier;
class QTcpSocket;

namespace qhttp::server {

class QHttpRequest;
class QHttpResponse;

// One accepted connection of a QHttpServer: parses requests in order, hands each to the
// handler and writes the answers. A pipelined request waits, unparsed, until the answer to
// the one before it has ended; unread bytes then stay in the kernel (Qt's buffer is capped),
// so a client cannot make the server hold more than one request's worth. Likewise the next
// request waits while more than 1 MiB of answers is unsent to a client that does not read.
// Owns its socket and the current request and response; deletes itself when the connection
// closes.
class QHttpConnection : public QObject
{
    Q_OBJECT
public:
    using THandler = std::function<void(QHttpRequest*, QHttpResponse*)>;

    QHttpConnection(QTcpSocket* socket, const THandler& handler, const QHttpServerLimits& limits,
                    QObject* parent);
    ~QHttpConnection() override;

    void start();
    // Answers 503 without reading a request, then closes.
    void rejectBusy();
    // While the server is short of slots, an idle kept-alive connection is closed sooner.
    void setCrowded(bool crowded);

    // What sendFileSlice() did.
    enum class FileSlice {
        Sent,        // offset moved on; more when the response is told the socket drained
        Wait,        // the socket is full or still has queued bytes; likewise
        Ended,       // the file has nothing at offset
        Unsupported, // this socket or file cannot go by sendfile: nothing was sent
        Lost,        // the connection failed and is being closed
    };

    // For QHttpResponse.
    void writeBytes(const QByteArray& bytes);
    // Hands at most `count` bytes of the open file `fd` from `offset` to a plain TCP socket
    // inside the kernel, without copying them through this process; only while nothing else
    // is queued for the socket, so the answer's bytes stay in order. One slice per turn of
    // the event loop, so that a fast reader does not starve the other connections.
    FileSlice sendFileSlice(int fd, qint64& offset, qint64 count);
    qint64 bytesPending() const;
    bool mustClose() const;
    void responseEnded(QHttpResponse* response, bool close_after);

signals:
    void closed();

private:
    void processInput();
    void dispatch();
    void scheduleInput();
    void failRequest(int status, const QByteArray& text);
    void writeErrorAnswer(int status, const QByteArray& text);
    void closeGracefully();
    void shutdownWrite();
    void onBytesWritten();
    void onFileWritable();
    void waitFileWritable();
    void stopFileWait();
    void onDisconnected();
    void dropExchange();
    void touch();
    void armTimer(int ms);
    void checkTimeOuts();
    bool isIdle() const;
    int idleLimit() const;

    QTcpSocket* socket_;
    THandler handler_;
    QHttpServerLimits limits_;
    HttpMessageParser parser_;
    ReadBuffer pending_;
    bool in_input_ = false;
    bool input_scheduled_ = false;

    QHttpRequest* request_ = nullptr;
    QHttpResponse* response_ = nullptr;
    bool exchange_active_ = false;
    bool message_done_ = false;
    bool request_ended_ = false;
    bool keep_alive_ = true;
    bool expect_continue_ = false;

    bool closing_ = false;
    bool lingering_ = false;
    bool gone_ = false;
    bool crowded_ = false;
    bool head_clock_running_ = false;
    QElapsedTimer head_clock_;
    // From the head of the request being read to its end.
    QElapsedTimer body_clock_;
    QElapsedTimer last_activity_;
    QElapsedTimer linger_clock_;
    QTimer timer_;
    // Wakes a file answer when the kernel takes more; enabled only while Qt has nothing to
    // write, so it never competes with the socket's own notifier.
    QSocketNotifier* file_writable_ = nullptr;
};

} // namespace qhttp::server
