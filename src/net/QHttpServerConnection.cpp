/*
 * Serves one accepted socket from its first byte to its close. Bytes go from the socket through
 * pending_ and parser_ to dispatch(), which creates a request and response pair and calls the
 * handler; the parser then stays paused until that answer has ended and enough output has drained.
 * A single timer covers all the limits, and checkTimeOuts() works out from the clocks which one
 * applies. Closing runs in steps: closing_ stops parsing, lingering_ follows the half-close, and
 * gone_ marks the lost socket, after which the object deletes itself.
 */
#include "net/QHttpServerConnection.h"

#include "net/NetLog.h"
#include "net/QHttpServerRequest.h"
#include "net/QHttpServerResponse.h"

#include <QDebug>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>

#include <sys/socket.h>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <sys/sendfile.h>
#endif

namespace qhttp::server {

namespace {

constexpr int kReadChunk = 64 * 1024;
// A client that sends request after request without reading the answers would otherwise
// make us queue answers without end: the next request waits while this much is unsent.
constexpr qint64 kMaxQueuedAnswerBytes = 1024 * 1024;
// Qt reads at most this far ahead of the parser; beyond it TCP's own flow control holds
// the client back.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// What one sendfile call may move; the next slice waits for the next turn of the event loop.
constexpr qint64 kFileSliceBytes = 1024 * 1024;

#ifdef Q_OS_LINUX
// sendfile takes no MSG_NOSIGNAL: a peer that has reset the connection would raise SIGPIPE
// and end the whole application. The signal is held for this thread during the call, and one
// the call raised is taken off again, so the failure comes back as EPIPE only.
ssize_t sendFileWithoutSigpipe(int socket, int file, off_t* offset, size_t count)
{
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending came from elsewhere and must stay for its owner, so it is noted
    // before the call.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    const ssize_t sent = ::sendfile(socket, file, offset, count);
    // Saved at once because the signal calls below may change errno, which the caller reads.
    const int error = errno;
    if (sent < 0 && error == EPIPE && !was_pending) {
        // A zero wait takes the signal if it is there and returns at once if it is not.
        const timespec no_wait{0, 0};
        sigtimedwait(&pipe_only, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return sent;
}
#endif

} // namespace

QHttpConnection::QHttpConnection(QTcpSocket* socket, const THandler& handler,
                                 const QHttpServerLimits& limits, QObject* parent)
    : QObject(parent)
    , socket_(socket)
    , handler_(handler)
    , limits_(limits)
    , parser_(HttpMessageParser::Kind::Request)
    , pending_(kReadChunk)
{
    // A socket from nextPendingConnection() is a child of the QTcpServer; from here on it lives
    // and dies with this object.
    socket_->setParent(this);
    socket_->setReadBufferSize(kReadBufferBytes);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &QHttpConnection::checkTimeOuts);
    connect(socket_, &QTcpSocket::readyRead, this, &QHttpConnection::processInput);
    connect(socket_, &QTcpSocket::bytesWritten, this, &QHttpConnection::onBytesWritten);
    connect(socket_, &QTcpSocket::disconnected, this, &QHttpConnection::onDisconnected);
}

QHttpConnection::~QHttpConnection()
{
    stopFileWait();
    // The socket is destroyed later as a child, and its closing must not call slots of an object
    // already half gone.
    socket_->disconnect(this);
}

void QHttpConnection::start()
{
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    touch();
    armTimer(idleLimit());
    // Bytes that arrived before readyRead was connected raise no new signal, so they are picked up
    // here.
    if (socket_->bytesAvailable() > 0) {
        processInput();
    }
}

void QHttpConnection::rejectBusy()
{
    writeErrorAnswer(503, "Service Unavailable");
    closeGracefully();
}

void QHttpConnection::setCrowded(bool crowded)
{
    crowded_ = crowded;
    // Idle connections get the shorter wait now; a busy one gets it when its answer ends.
    if (crowded_ && isIdle()) {
        armTimer(idleLimit());
    }
}

void QHttpConnection::writeBytes(const QByteArray& bytes)
{
    if (gone_) {
        return;
    }
    // Progress now comes from bytesWritten(), not from the write notifier.
    stopFileWait();
    touch();
    socket_->write(bytes);
}

// Moves one slice of the file straight into the socket, past Qt's write buffer, and advances
// offset only by what was sent. Sent and Wait mean that onDrained() will call the response again;
// Unsupported leaves offset unchanged so that the caller can stream the file from there.
QHttpConnection::FileSlice QHttpConnection::sendFileSlice(int fd, qint64& offset, qint64 count)
{
    if (gone_) {
        return FileSlice::Lost;
    }
#ifdef Q_OS_LINUX
    // TLS data has to be encrypted by QSslSocket, so the raw descriptor must not be written to.
    if (qobject_cast<QSslSocket*>(socket_)) {
        return FileSlice::Unsupported;
    }
    // Whatever Qt still holds, such as the answer's head, has to leave first, or the file's bytes
    // would overtake it.
    if (socket_->bytesToWrite() > 0) {
        return FileSlice::Wait; // bytesWritten brings the response back
    }
    off_t at = static_cast<off_t>(offset);
    const ssize_t sent
        = sendFileWithoutSigpipe(static_cast<int>(socket_->socketDescriptor()), fd, &at,
                                 static_cast<size_t>(qBound<qint64>(0, count, kFileSliceBytes)));
    if (sent > 0) {
        offset = at;
        touch();
        waitFileWritable();
        return FileSlice::Sent;
    }
    if (sent == 0) {
        return FileSlice::Ended;
    }
    const int error = errno;
    switch (error) {
    case EAGAIN:
    case EINTR:
        waitFileWritable();
        return FileSlice::Wait;
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
    case ESPIPE:
        qCDebug(lcNet) << "sendfile cannot send this answer, streaming it instead:"
                       << std::strerror(error);
        return FileSlice::Unsupported;
    default:
        qCWarning(lcNet) << "sendfile failed, closing the connection:" << std::strerror(error);
        stopFileWait();
        // abort() runs onDisconnected() before it returns, so the response has been abandoned by
        // the time the caller sees Lost.
        socket_->abort();
        return FileSlice::Lost;
    }
#else
    Q_UNUSED(fd)
    Q_UNUSED(offset)
    Q_UNUSED(count)
    return FileSlice::Unsupported;
#endif
}

qint64 QHttpConnection::bytesPending() const
{
    return gone_ ? 0 : socket_->bytesToWrite();
}

bool QHttpConnection::mustClose() const
{
    // An unfinished request body also forces a close, because its remaining bytes stand before the
    // next request.
    return closing_ || !keep_alive_ || !message_done_ || parser_.upgraded();
}

void QHttpConnection::responseEnded(QHttpResponse* response, bool close_after)
{
    // Ignores a response that no longer belongs to the current exchange.
    if (response != response_) {
        return;
    }
    const bool close = close_after || mustClose();
    dropExchange();
    if (close) {
        closeGracefully();
        return;
    }
    touch();
    armTimer(idleLimit());
    // A pipelined request may already be buffered, and no further readyRead() would announce it.
    scheduleInput();
}

void QHttpConnection::scheduleInput()
{
    if (in_input_ || input_scheduled_) {
        return; // a running input loop goes on with the next request by itself
    }
    input_scheduled_ = true;
    // Queued, because a direct call would run the next handler inside the ending of this response.
    QMetaObject::invokeMethod(
        this,
        [this] {
            input_scheduled_ = false;
            processInput();
        },
        Qt::QueuedConnection);
}

// The input loop: it parses, dispatches and checks for errors until bytes run out, an answer is
// awaited or the connection closes. in_input_ keeps calls from nested event loops out.
void QHttpConnection::processInput()
{
    if (in_input_ || gone_) {
        return;
    }
    in_input_ = true;
    QPointer<QHttpConnection> self(this);
    for (;;) {
        if (closing_) {
            // Nothing more is parsed; what still arrives is dropped so that the client's
            // close reaches us.
            socket_->readAll();
            pending_.clear();
            break;
        }
        if (parser_.isPaused()) {
            if (exchange_active_ || socket_->bytesToWrite() > kMaxQueuedAnswerBytes) {
                break; // the next request waits for this answer to end, or to drain
            }
            parser_.resume();
            message_done_ = false;
        }
        if (!pending_.fill(socket_)) {
            break;
        }
        touch();
        const size_t used = parser_.feedBuffer(pending_.bytes(), pending_.pos());
        pending_.consume(used);
        if (parser_.isPaused()) {
            // Set before dispatch(), so a handler whose request came whole in one read finds it
            // complete and can keep the connection alive.
            message_done_ = true;
        }
        // Empty lines before a request line are no message to the parser, yet they hold the
        // connection all the same: the head's clock starts with any byte between requests.
        if (used > 0 && !exchange_active_ && !head_clock_running_) {
            head_clock_running_ = true;
            head_clock_.start();
            armTimer(limits_.head_timeout_ms);
        }
        // If the head came whole in this read, its Head event stops the head clock just started.
        dispatch();
        if (!self) {
            return;
        }
        if (gone_) {
            break;
        }
        if (closing_) {
            // Goes round once more so that the closing branch at the top discards the remaining
            // input.
            continue;
        }
        switch (parser_.error()) {
        case HttpMessageParser::Error::None:
            break;
        case HttpMessageParser::Error::HeadTooLarge:
        case HttpMessageParser::Error::TooManyHeaders:
            failRequest(431, "Request Header Fields Too Large");
            continue;
        default:
            failRequest(400, "Bad Request");
            continue;
        }
        if (parser_.upgraded()) {
            // What follows is another protocol, which this server does not speak.
            pending_.clear();
            // With an answer still under way, mustClose() closes the connection when it ends.
            if (!exchange_active_) {
                closeGracefully();
            }
            break;
        }
        if (used == 0 && !parser_.isPaused()) {
            break;
        }
    }
    if (!self) {
        return;
    }
    in_input_ = false;
    // Answers written while handling this input go out now rather than on the next turn of
    // the event loop; that turn is most of a small request's latency.
    if (!gone_ && socket_->bytesToWrite() > 0) {
        socket_->flush();
    }
}

void QHttpConnection::dispatch()
{
    QPointer<QHttpConnection> self(this);
    for (auto& e : parser_.takeEvents()) {
        if (gone_) {
            return;
        }
        switch (e.type) {
        case HttpMessageParser::Event::Head: {
            head_clock_running_ = false;
            keep_alive_ = e.head.keep_alive;
            const bool http10 = e.head.version_major == 1 && e.head.version_minor == 0;
            // HTTP/1.0 has no interim answers, so the expectation is ignored for such a client.
            expect_continue_
                = !http10 && e.head.headers.value("expect").toLower() == "100-continue";
            request_ended_ = false;
            request_ = new QHttpRequest(this, e.head, socket_->peerAddress(), socket_->peerPort());
            response_ = new QHttpResponse(this, e.head.method, http10, keep_alive_);
            // Must be set before the handler runs: the handler may end the response at once, which
            // clears it again.
            exchange_active_ = true;
            body_clock_.start();
            armTimer(limits_.io_timeout_ms);
            if (!message_done_ && limits_.body_timeout_ms > 0) {
                // armTimer() keeps the earlier of the two deadlines.
                armTimer(limits_.body_timeout_ms);
            }
            QHttpResponse* response = response_;
            if (handler_) {
                // The copy stays valid even if the handler deletes this connection.
                const THandler handler = handler_;
                handler(request_, response);
                if (!self) {
                    return;
                }
            } else {
                response->setStatusCode(404);
                response->end();
            }
            // The client gets its go-ahead only while it holds back the body and no answer has
            // begun; after a final head, an interim one would corrupt the stream.
            if (expect_continue_ && response == response_ && !response->isHeadSent()
                && !message_done_) {
                writeBytes("HTTP/1.1 100 Continue\r\n\r\n");
            }
            break;
        }
        case HttpMessageParser::Event::Body:
            // The request is gone if the handler has already answered; the rest of its body is
            // then ignored.
            if (!request_ || request_ended_) {
                break;
            }
            if (!request_->deliverBody(e.body)) {
                if (!self) {
                    return;
                }
                // The collected body is full. Marking the end before the signal keeps the End
                // event from emitting a second one.
                request_ended_ = true;
                emit request_->end();
            }
            if (!self) {
                return;
            }
            break;
        case HttpMessageParser::Event::End:
            if (!request_ || request_ended_) {
                break;
            }
            request_ended_ = true;
            emit request_->end();
            if (!self) {
                return;
            }
            break;
        }
    }
}

void QHttpConnection::failRequest(int status, const QByteArray& text)
{
    if (exchange_active_) {
        // The request being answered broke off in its body.
        const bool head_sent = response_ && response_->isHeadSent();
        if (response_) {
            response_->abandon();
        }
        dropExchange();
        // Part of an answer is already out, and a second status line would be read as its body, so
        // the connection is cut.
        if (head_sent) {
            socket_->abort();
            return;
        }
    }
    writeErrorAnswer(status, text);
    closeGracefully();
}

void QHttpConnection::writeErrorAnswer(int status, const QByteArray& text)
{
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(status) + ' ' + text
          + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(text.size() + 1)
          + "\r\nConnection: close\r\n\r\n" + text + '\n';
    writeBytes(out);
}

// Ends the connection once all queued output has left. With nothing queued the half-close follows
// now; otherwise onBytesWritten() does it, and the timer cuts off a client that stops reading.
void QHttpConnection::closeGracefully()
{
    if (closing_ || gone_) {
        return;
    }
    closing_ = true;
    pending_.clear();
    if (socket_->bytesToWrite() == 0) {
        shutdownWrite();
    } else {
        armTimer(limits_.io_timeout_ms);
    }
}

void QHttpConnection::shutdownWrite()
{
    if (lingering_ || gone_) {
        return;
    }
    lingering_ = true;
    // Half-close: the client reads the answer to its end and closes; closing outright with
    // its unread bytes still here would reset the connection and could destroy the answer.
    ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
    linger_clock_.start();
    // Started directly, not through armTimer(), because the linger time replaces whatever deadline
    // was running.
    timer_.start(qMax(1, limits_.linger_ms));
    // Lets processInput() discard input that is already buffered.
    scheduleInput();
}

void QHttpConnection::onBytesWritten()
{
    touch();
    if (closing_) {
        if (socket_->bytesToWrite() == 0) {
            shutdownWrite();
        }
        return;
    }
    if (response_) {
        response_->onDrained();
    } else if (parser_.isPaused() && socket_->bytesToWrite() <= kMaxQueuedAnswerBytes) {
        scheduleInput();
    }
}

void QHttpConnection::onFileWritable()
{
    // The notifier keeps firing while the socket can take data, so it is switched off until the
    // next slice asks for it.
    stopFileWait();
    if (!gone_ && response_) {
        response_->onDrained();
    }
}

void QHttpConnection::waitFileWritable()
{
    if (!file_writable_) {
        file_writable_
            = new QSocketNotifier(socket_->socketDescriptor(), QSocketNotifier::Write, this);
        connect(file_writable_, &QSocketNotifier::activated, this,
                &QHttpConnection::onFileWritable);
    }
    file_writable_->setEnabled(true);
}

void QHttpConnection::stopFileWait()
{
    if (file_writable_) {
        file_writable_->setEnabled(false);
    }
}

void QHttpConnection::onDisconnected()
{
    if (gone_) {
        return;
    }
    // Set first: slots run from here may call back in, and writeBytes(), sendFileSlice() and
    // processInput() then do nothing.
    gone_ = true;
    timer_.stop();
    if (response_) {
        response_->abandon();
    }
    dropExchange();
    // Tells the server to free this connection's place; gone_ ensures it is sent only once.
    emit closed();
    deleteLater();
}

// Ends the exchange without writing anything. The objects are deleted later because the call may
// come from within one of their own methods.
void QHttpConnection::dropExchange()
{
    stopFileWait();
    exchange_active_ = false;
    if (request_) {
        request_->deleteLater();
        request_ = nullptr;
    }
    if (response_) {
        response_->deleteLater();
        response_ = nullptr;
    }
}

void QHttpConnection::touch()
{
    last_activity_.start();
}

// Only ever brings the deadline forward: with 10 s left, asking for 30 s changes nothing and
// asking for 5 s restarts the timer. Firing too early does no harm, since checkTimeOuts() starts
// it again for the time that remains.
void QHttpConnection::armTimer(int ms)
{
    ms = qMax(1, ms);
    if (!timer_.isActive() || timer_.remainingTime() > ms) {
        timer_.start(ms);
    }
}

// Checks the limits for the connection's current stage and either acts or restarts the timer. The
// order matters: a lingering connection is also closing, and has to be judged by the linger time
// alone.
void QHttpConnection::checkTimeOuts()
{
    if (gone_) {
        return;
    }
    const qint64 idle = last_activity_.elapsed();
    const auto remaining = [](qint64 limit, qint64 spent) {
        return static_cast<int>(qMax<qint64>(1, limit - spent));
    };
    if (lingering_) {
        if (linger_clock_.elapsed() >= limits_.linger_ms) {
            socket_->abort();
        } else {
            timer_.start(remaining(limits_.linger_ms, linger_clock_.elapsed()));
        }
        return;
    }
    if (closing_) {
        if (idle >= limits_.io_timeout_ms) {
            socket_->abort();
        } else {
            timer_.start(remaining(limits_.io_timeout_ms, idle));
        }
        return;
    }
    if (exchange_active_) {
        const bool body_timed = !message_done_ && limits_.body_timeout_ms > 0;
        const qint64 body_spent = body_clock_.elapsed();
        // The nearer limit sets the next check: with 20 s of silence left but only 5 s for the
        // body, the timer runs for 5 s.
        if (idle < limits_.io_timeout_ms
            && !(body_timed && body_spent >= limits_.body_timeout_ms)) {
            int next = remaining(limits_.io_timeout_ms, idle);
            if (body_timed) {
                next = qMin(next, remaining(limits_.body_timeout_ms, body_spent));
            }
            timer_.start(next);
            return;
        }
        // A 408 fits only while the client still owes part of its request and no answer has begun;
        // in other cases the connection is cut.
        const bool can_answer = !message_done_ && response_ && !response_->isHeadSent();
        if (response_) {
            response_->abandon();
        }
        dropExchange();
        if (can_answer) {
            writeErrorAnswer(408, "Request Timeout");
            closeGracefully();
        } else {
            socket_->abort();
        }
        return;
    }
    if (parser_.inMessage() || head_clock_running_) {
        const qint64 head_spent = head_clock_running_ ? head_clock_.elapsed() : 0;
        // The head has a total limit besides the silence limit, so sending it byte by byte does
        // not extend it.
        if (head_spent >= limits_.head_timeout_ms || idle >= limits_.io_timeout_ms) {
            writeErrorAnswer(408, "Request Timeout");
            closeGracefully();
            return;
        }
        timer_.start(qMin(remaining(limits_.head_timeout_ms, head_spent),
                          remaining(limits_.io_timeout_ms, idle)));
        return;
    }
    if (idle >= idleLimit()) {
        closeGracefully();
    } else {
        timer_.start(remaining(idleLimit(), idle));
    }
}

bool QHttpConnection::isIdle() const
{
    return !gone_ && !closing_ && !exchange_active_ && !head_clock_running_ && !parser_.inMessage();
}

int QHttpConnection::idleLimit() const
{
    if (crowded_ && limits_.crowded_idle_timeout_ms > 0) {
        // The smaller value applies, so crowding can shorten the idle time but not lengthen it; 0
        // turns the crowded limit off.
        return qMin(limits_.idle_timeout_ms, limits_.crowded_idle_timeout_ms);
    }
    return limits_.idle_timeout_ms;
}

} // namespace qhttp::server
