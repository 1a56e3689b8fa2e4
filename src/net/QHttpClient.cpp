/*
 * Runs one HTTP exchange at a time over a TCP or TLS socket, driven by socket signals and three
 * timers. A request opens a connection or takes over the kept one, onConnected() lets the caller
 * fill in the request, and received bytes go through pending_ and parser_ to dispatch(), which
 * hands them to the response. The exchange ends in finishExchange() or fail(); both set the state
 * to Idle before they emit, so a slot may start the next request at once. Callbacks may also
 * delete the client, so startExchange() and dispatch() check a QPointer and generation_ after
 * running one.
 */
#include "net/QHttpClient.h"

#include "net/HttpMessageParser.h"
#include "net/NetLog.h"

#include <QDebug>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>

namespace qhttp::client {

namespace {

// One read from the socket; Qt buffers at most kReadBufferBytes ahead of us, which keeps a
// fast server from filling memory while a slow data() handler works.
constexpr int kReadChunk = 1024 * 1024;
constexpr qint64 kReadBufferBytes = 2 * 1024 * 1024;

} // namespace

QHttpClient::QHttpClient(QObject* parent)
    : QObject(parent)
    , pending_(kReadChunk)
{
    connect_timer_.setSingleShot(true);
    response_timer_.setSingleShot(true);
    connect(&connect_timer_, &QTimer::timeout, this, [this] {
        if (state_ == State::Connecting) {
            fail(QStringLiteral("no connection within %1 ms").arg(connecting_timeout_ms_));
        }
    });
    connect(&response_timer_, &QTimer::timeout, this, &QHttpClient::checkResponseTimeOut);
    head_timer_.setSingleShot(true);
    connect(&head_timer_, &QTimer::timeout, this, [this] {
        if (state_ != State::Sending && state_ != State::Waiting) {
            return;
        }
        // A default QTimer is coarse and may fire a little early, so the clock decides: after
        // 29000 of 30000 ms the timer is started again for the last 1000.
        const qint64 waited = head_clock_.elapsed();
        if (waited < static_cast<qint64>(response_timeout_ms_)) {
            head_timer_.start(static_cast<int>(response_timeout_ms_ - waited));
            return;
        }
        // A server that sent nothing at all is told apart from one that trickles.
        fail(got_answer_bytes_
                 ? QStringLiteral("no complete answer head within %1 ms").arg(response_timeout_ms_)
                 : QStringLiteral("no answer within %1 ms").arg(response_timeout_ms_));
    });
}

QHttpClient::~QHttpClient()
{
    // Disconnecting first keeps abort() from calling back into onDisconnected(), which would
    // report a failure from a client being destroyed.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

bool QHttpClient::request(THttpMethod method, const QUrl& url, const TRequester& request_cb,
                          const TResponseHandler& response_cb)
{
    if (state_ != State::Idle) {
        qCWarning(lcNet) << "HTTP request refused, another one is under way:" << url_;
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCWarning(lcNet) << "HTTP request refused, not an http(s) URL:" << url;
        return false;
    }
    if (scheme == QLatin1String("https") && !QSslSocket::supportsSsl()) {
        qCWarning(lcNet) << "HTTP request refused, TLS is not available:" << url;
        return false;
    }

    // A new number tells code still on the stack, or queued in the event loop, that the exchange
    // it belonged to has been replaced.
    ++generation_;
    if (request_) {
        // Deleted later, not here: this call may come from a slot of the old response's end(),
        // with that object still emitting.
        request_->deleteLater();
        request_ = nullptr;
    }
    if (response_) {
        response_->deleteLater();
        response_ = nullptr;
    }
    method_ = method;
    url_ = url;
    request_cb_ = request_cb;
    response_cb_ = response_cb;
    error_.clear();
    // An empty sent_ means "nothing to resend" to retryOnFreshConnection(), so the previous
    // request's bytes must not survive.
    sent_.clear();
    retrying_ = false;
    got_answer_bytes_ = false;
    interim_ = false;
    interim_answers_ = 0;

    const int default_port = scheme == QLatin1String("https") ? 443 : 80;
    // The port is always written out, so an https URL without a port and one with :443 give the
    // same origin and can share a connection.
    const QString origin = scheme + QLatin1String("://") + url.host() + ':'
                           + QString::number(url.port(default_port));
    state_ = State::Connecting;
    if (socket_ && reusable_ && origin == origin_
        && socket_->state() == QAbstractSocket::ConnectedState) {
        reused_ = true;
        reusable_ = false;
        // The caller arms its time-out and enters its loop after this call returns, so the
        // exchange starts from the event loop, as it does on a new connection.
        const quint64 generation = generation_;
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                // Catches a request that timed out and was replaced before this queued call had
                // its turn.
                if (generation == generation_ && state_ == State::Connecting) {
                    onConnected();
                }
            },
            Qt::QueuedConnection);
    } else {
        reused_ = false;
        dropConnection();
        origin_ = origin;
        openConnection();
    }
    connect_timer_.start(static_cast<int>(connecting_timeout_ms_));
    return true;
}

void QHttpClient::setConnectingTimeOut(unsigned ms)
{
    // During set-up the full new span runs from this call; the time already waited is not
    // deducted.
    connecting_timeout_ms_ = ms;
    if (state_ == State::Connecting) {
        connect_timer_.start(static_cast<int>(ms));
    }
}

void QHttpClient::setResponseTimeOut(unsigned ms)
{
    response_timeout_ms_ = ms;
    if (response_timer_.isActive()) {
        // Restarts the silence count too, so the new limit is measured from now and not from the
        // last byte.
        touch();
        response_timer_.start(static_cast<int>(ms));
    }
    if (head_timer_.isActive()) {
        head_timer_.start(static_cast<int>(ms));
    }
}

void QHttpClient::setSslConfiguration(const QSslConfiguration& config)
{
    ssl_config_ = config;
    has_ssl_config_ = true;
}

void QHttpClient::openConnection()
{
    const bool tls = url_.scheme().toLower() == QLatin1String("https");
    const quint16 port = static_cast<quint16>(url_.port(tls ? 443 : 80));
    ssl_errors_.clear();
    if (tls) {
        auto* ssl = new QSslSocket(this);
        // The peer verify mode is part of the configuration, so VerifyPeer has to be set after it;
        // the other way round, the caller's configuration would overwrite it.
        if (has_ssl_config_) {
            ssl->setSslConfiguration(ssl_config_);
        }
        ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
        // Waits for encrypted(), not connected(): the request must not be written before the
        // handshake has verified the server.
        connect(ssl, &QSslSocket::encrypted, this, &QHttpClient::onConnected);
        connect(ssl, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
                [this](const QList<QSslError>& errors) {
                    // Only the texts are recorded. Since the errors are not ignored here, Qt ends
                    // the handshake, and the errorOccurred slot below reports these texts.
                    QStringList texts;
                    for (const QSslError& e : errors) {
                        texts << e.errorString();
                    }
                    ssl_errors_ = texts.join(QLatin1String("; "));
                });
        socket_ = ssl;
    } else {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QTcpSocket::connected, this, &QHttpClient::onConnected);
    }
    socket_->setReadBufferSize(kReadBufferBytes);
    connect(socket_, &QTcpSocket::readyRead, this, &QHttpClient::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &QHttpClient::onDisconnected);
    // Each batch of bytes that leaves counts as activity and restarts the head deadline, so the
    // last batch sets the start that counts.
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        touch();
        armHeadDeadline();
    });
    connect(
        socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // After set-up the end of a connection is left to onDisconnected(), which can still
            // use bytes received before it or retry. A close by the server during set-up goes
            // there as well.
            if (state_ != State::Connecting || error == QAbstractSocket::RemoteHostClosedError) {
                return;
            }
            fail(!ssl_errors_.isEmpty() ? ssl_errors_
                 : socket_              ? socket_->errorString()
                                        : QString());
        });
    if (tls) {
        static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(url_.host(), port);
    } else {
        socket_->connectToHost(url_.host(), port);
    }
}

// Forgets the socket, if there is one. It is disconnected first because abort() would otherwise
// run onDisconnected() from in here, and deleted later because the call may come from one of its
// own signals.
void QHttpClient::dropConnection()
{
    reusable_ = false;
    if (!socket_) {
        return;
    }
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
}

// Reached from connected(), from encrypted() or from the queued call for a reused connection. A
// first attempt runs the request callback; a resend writes the kept bytes without asking the
// caller again.
void QHttpClient::onConnected()
{
    if (state_ != State::Connecting) {
        return;
    }
    connect_timer_.stop();
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!retrying_) {
        startExchange(generation_);
        return;
    }
    retrying_ = false;
    parser_ = std::make_unique<HttpMessageParser>(HttpMessageParser::Kind::Response);
    // An answer to HEAD may state a length but has no body, so the parser must not wait for one.
    parser_->setSkipBody(method_ == EHTTP_HEAD);
    state_ = State::Waiting;
    touch();
    response_timer_.start(static_cast<int>(response_timeout_ms_));
    armHeadDeadline();
    socket_->write(sent_);
}

void QHttpClient::startExchange(quint64 generation)
{
    // Has to come before the callback, because sendRequest() takes bytes only in this state and
    // the callback may end the request at once.
    state_ = State::Sending;
    parser_ = std::make_unique<HttpMessageParser>(HttpMessageParser::Kind::Response);
    parser_->setSkipBody(method_ == EHTTP_HEAD);
    pending_.clear();
    touch();
    response_timer_.start(static_cast<int>(response_timeout_ms_));
    request_ = new QHttpRequest(this, method_, url_);
    if (request_cb_) {
        QPointer<QHttpClient> self(this);
        // The copy keeps the function alive while it runs, even if the callback deletes the client
        // and request_cb_ with it.
        const TRequester cb = request_cb_;
        cb(request_);
        if (!self || generation != generation_) {
            return;
        }
    }
    if (request_ && !request_->isEnded()) {
        request_->end();
    }
}

void QHttpClient::sendRequest(QHttpRequest* request, const QByteArray& bytes)
{
    // A late end() on a request that has been replaced or has failed is dropped here.
    if (request != request_ || state_ != State::Sending || !socket_) {
        return;
    }
    // Kept for the one resend on a fresh connection; only safe for methods without effects.
    if (method_ == EHTTP_GET || method_ == EHTTP_HEAD) {
        sent_ = bytes;
    }
    // Set before armHeadDeadline(), which does nothing in other states.
    state_ = State::Waiting;
    touch();
    armHeadDeadline();
    socket_->write(bytes);
}

void QHttpClient::onReadyRead()
{
    processInput();
}

// Feeds received bytes to the parser until the input or the exchange ends. A callback may run its
// own event loop and so bring another readyRead() in here; in_input_ keeps that nested call from
// parsing out of order.
void QHttpClient::processInput()
{
    if (in_input_) {
        return; // the loop below picks the new bytes up
    }
    in_input_ = true;
    QPointer<QHttpClient> self(this);
    for (;;) {
        if (!pending_.fill(socket_)) {
            break;
        }
        if (state_ != State::Sending && state_ != State::Waiting && state_ != State::Receiving) {
            // Bytes that answer no request: this connection cannot carry another one.
            pending_.clear();
            if (state_ == State::Idle) {
                dropConnection();
            }
            break;
        }
        got_answer_bytes_ = true;
        touch();
        // The parser may stop before the end of the bytes, for instance after an interim answer;
        // the unused rest stays in pending_ for the next round.
        const size_t used = parser_->feedBuffer(pending_.bytes(), pending_.pos());
        pending_.consume(used);
        // Runs before the error check, so whatever parsed well ahead of a malformed byte still
        // reaches the caller.
        if (!dispatch()) {
            if (!self) {
                return;
            }
            break;
        }
        if (parser_->error() != HttpMessageParser::Error::None) {
            fail(QStringLiteral("malformed answer: ") + QString::fromLatin1(parser_->errorText()));
            break;
        }
        // No progress and no pause means the parser needs more bytes; going round again would
        // spin.
        if (used == 0 && !parser_->isPaused()) {
            break;
        }
    }
    in_input_ = false;
}

bool QHttpClient::dispatch()
{
    QPointer<QHttpClient> self(this);
    const quint64 generation = generation_;
    const auto gone = [&] { return !self || generation != generation_; };
    for (auto& e : parser_->takeEvents()) {
        switch (e.type) {
        case HttpMessageParser::Event::Head:
            // 101 is taken as a final answer: what follows it is no longer HTTP, so no other head
            // would come.
            if (e.head.status >= 100 && e.head.status < 200 && e.head.status != 101) {
                // "100 Continue" and the like: the real answer follows, unless a server
                // keeps the exchange open with nothing but these.
                if (++interim_answers_ > kMaxInterimAnswers) {
                    fail(QStringLiteral("more than %1 interim answers").arg(kMaxInterimAnswers));
                    return false;
                }
                interim_ = true;
                break;
            }
            interim_ = false;
            // From here on only silence is timed, so a long body may take any time as long as
            // bytes keep coming.
            head_timer_.stop();
            response_ = new QHttpResponse(this, e.head);
            state_ = State::Receiving;
            if (response_cb_) {
                const TResponseHandler cb = response_cb_;
                cb(response_);
                if (gone()) {
                    return false;
                }
            }
            break;
        case HttpMessageParser::Event::Body:
            if (state_ != State::Receiving || !response_) {
                break;
            }
            if (!response_->deliverBody(e.body)) {
                if (gone()) {
                    return false;
                }
                // The collected body outgrew its limit. The exchange ends with end(), but the
                // connection is dropped because the unread rest would stand before the next
                // answer.
                finishExchange(false);
                return false;
            }
            if (gone()) {
                return false;
            }
            break;
        case HttpMessageParser::Event::End:
            if (interim_) {
                interim_ = false;
                // Lets the parser go on to the next head, which may already be in pending_.
                parser_->resume();
                break;
            }
            if (state_ != State::Receiving) {
                return false;
            }
            finishExchange(true);
            // Stops in any case: a slot of end() may have started another request or deleted the
            // client.
            return false;
        }
    }
    return true;
}

void QHttpClient::finishExchange(bool complete)
{
    QHttpResponse* response = response_;
    state_ = State::Idle;
    connect_timer_.stop();
    response_timer_.stop();
    head_timer_.stop();
    // Bytes beyond the answer belong to no request; on a kept connection they would be read as the
    // start of the next answer.
    const bool leftover = pending_.hasUnparsed() || (socket_ && socket_->bytesAvailable() > 0);
    pending_.clear();
    const bool keep = complete && response && response->head_.keep_alive && !parser_->upgraded()
                      && !leftover && socket_
                      && socket_->state() == QAbstractSocket::ConnectedState;
    // Decided before end() is emitted, so a request started from its slot can already take the
    // connection over.
    if (keep) {
        reusable_ = true;
    } else {
        dropConnection();
    }
    if (response) {
        emit response->end();
    }
}

void QHttpClient::onDisconnected()
{
    // The server closed a kept connection between requests; this is normal and nothing is
    // reported.
    if (state_ == State::Idle) {
        dropConnection();
        return;
    }
    QPointer<QHttpClient> self(this);
    const quint64 generation = generation_;
    if (state_ != State::Connecting) {
        processInput(); // what arrived before the close
        if (!self || generation != generation_ || state_ == State::Idle) {
            return;
        }
    }
    // Comes after processInput(), which sets got_answer_bytes_ if the server did answer before
    // closing.
    if (retryOnFreshConnection()) {
        return;
    }
    if (state_ == State::Connecting) {
        fail(QStringLiteral("connection closed during set-up: ") + ssl_errors_);
        return;
    }
    // A body without a stated length ends with the connection. If that completes the answer,
    // dispatch() brings the state to Idle; otherwise the request fails below.
    parser_->feedEof();
    dispatch();
    if (!self || generation != generation_ || state_ == State::Idle) {
        return;
    }
    fail(QStringLiteral("connection closed before the answer ended"));
}

// Only a reused connection qualifies, since the server may close it just as the request goes out;
// clearing reused_ limits this to one retry. If nothing was sent, a request of any method starts
// afresh on the new connection. Otherwise sent_ must hold the bytes, so a POST already written
// fails instead.
bool QHttpClient::retryOnFreshConnection()
{
    if (!reused_ || got_answer_bytes_) {
        return false;
    }
    const bool nothing_sent = state_ == State::Connecting;
    if (!nothing_sent && sent_.isEmpty()) {
        return false;
    }
    reused_ = false;
    retrying_ = !nothing_sent;
    response_timer_.stop();
    head_timer_.stop();
    dropConnection();
    state_ = State::Connecting;
    openConnection();
    connect_timer_.start(static_cast<int>(connecting_timeout_ms_));
    return true;
}

// Does nothing when Idle, so an exchange that has ended is not reported again. The connection goes
// too, because the rest of the broken answer could still arrive on it.
void QHttpClient::fail(const QString& reason)
{
    if (state_ == State::Idle) {
        return;
    }
    state_ = State::Idle;
    connect_timer_.stop();
    response_timer_.stop();
    head_timer_.stop();
    error_ = reason;
    qCWarning(lcNet) << "HTTP request failed:" << url_.toDisplayString() << reason;
    dropConnection();
    pending_.clear();
    emit connectingTimeOut();
}

// Only the clock restarts, not response_timer_; checkResponseTimeOut() works out the remaining
// time when the timer fires.
void QHttpClient::touch()
{
    last_activity_.start();
}

void QHttpClient::armHeadDeadline()
{
    // Counted from the request's last byte out, so a slow upload does not use it up.
    if (state_ == State::Waiting) {
        head_clock_.start();
        head_timer_.start(static_cast<int>(response_timeout_ms_));
    }
}

void QHttpClient::checkResponseTimeOut()
{
    if (state_ != State::Sending && state_ != State::Waiting && state_ != State::Receiving) {
        return;
    }
    const qint64 idle = last_activity_.elapsed();
    if (idle >= static_cast<qint64>(response_timeout_ms_)) {
        fail(QStringLiteral("no answer within %1 ms").arg(response_timeout_ms_));
    } else {
        // With a 30000 ms limit and the last activity 10000 ms ago, the timer runs for another
        // 20000.
        response_timer_.start(static_cast<int>(response_timeout_ms_ - idle));
    }
}

} // namespace qhttp::client
