/*
 * Makes one HTTP/1.1 request over its own socket and reports the outcome through finished. start()
 * composes the request and connects, onConnected() sends it, and arriving bytes pass through
 * takeHead() once and then through takeBody(), which hands them to the caller's sink. One timer
 * covers both connecting and silence. done_ guards the end: finish() emits once per start(), and
 * abort() ends without a signal.
 */
#include "sim/camera/SimHttpFetch.h"

#include <QNetworkProxy>
#include <QTcpSocket>

namespace kalo::pc {

SimHttpFetch::SimHttpFetch(const Target& target, QObject* parent)
    : QObject(parent)
    , target_(target)
    , socket_(new QTcpSocket(this))
{
    socket_->setProxy(QNetworkProxy::NoProxy);
    // Bounds what the socket holds unread, so a fast server is slowed down by TCP and does not
    // fill memory.
    socket_->setReadBufferSize(kReadBufferBytes);
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, &SimHttpFetch::onIdle);
    connect(socket_, &QTcpSocket::connected, this, &SimHttpFetch::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &SimHttpFetch::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &SimHttpFetch::onClosed);
    // A remote close can show up both here and as disconnected. Whichever comes first ends the
    // fetch, and done_ makes the other do nothing.
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // The server closing after its answer is how an answer without a length ends.
        if (e == QAbstractSocket::RemoteHostClosedError) {
            onClosed();
        } else {
            finish(false, socket_->errorString());
        }
    });
    // Progress in sending counts as life too, so a long request body does not run into the idle
    // timeout while it still moves.
    connect(socket_, &QTcpSocket::bytesWritten, this,
            [this] { idle_.start(target_.idle_timeout_ms); });
}

SimHttpFetch::~SimHttpFetch()
{
    abort();
}

// Connect to finished before calling this, because a failed bind emits it before start() returns.
// The per-answer state is cleared first, so nothing of an earlier answer is left.
void SimHttpFetch::start(const QByteArray& method, const QByteArray& path_and_query,
                         const QByteArray& content_type, const QByteArray& body, BodySink sink)
{
    request_ = method + ' ' + path_and_query + " HTTP/1.1\r\n";
    request_ += "Host: " + target_.server.toString().toLatin1() + ':'
                + QByteArray::number(target_.port) + "\r\n";
    request_ += "Connection: close\r\n";
    if (!content_type.isEmpty()) {
        request_ += "Content-Type: " + content_type + "\r\n";
    }
    // A request other than GET states its length even when it is 0, so the server need not guess
    // whether a body follows.
    if (method != "GET" || !body.isEmpty()) {
        request_ += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    request_ += "\r\n" + body;
    sink_ = std::move(sink);
    input_.clear();
    headers_.clear();
    head_done_ = false;
    status_ = 0;
    done_ = false;
    // Port 0 lets the system choose a free one. A null local address skips the bind and leaves the
    // choice of address to the system as well.
    if (!target_.local.isNull()
        && !socket_->bind(target_.local, 0, QAbstractSocket::DefaultForPlatform)) {
        finish(false,
               "cannot leave from " + target_.local.toString() + ": " + socket_->errorString());
        return;
    }
    idle_.start(target_.connect_timeout_ms);
    socket_->connectToHost(target_.server, target_.port);
}

// Setting done_ first keeps the signals the socket may emit while aborting from reaching finish().
// The destructor relies on this to go quietly.
void SimHttpFetch::abort()
{
    done_ = true;
    idle_.stop();
    socket_->abort();
}

void SimHttpFetch::onConnected()
{
    if (done_) {
        return;
    }
    idle_.start(target_.idle_timeout_ms);
    socket_->write(request_);
}

void SimHttpFetch::onIdle()
{
    finish(false, socket_->state() == QAbstractSocket::ConnectedState
                      ? QStringLiteral("server silent")
                      : QStringLiteral("no connection"));
}

void SimHttpFetch::onReadyRead()
{
    if (done_) {
        return;
    }
    idle_.start(target_.idle_timeout_ms);
    input_.append(socket_->readAll());
    if (!head_done_) {
        QString error;
        if (!takeHead(error)) {
            // No error text means the head is merely incomplete, so the fetch waits for more
            // bytes.
            if (!error.isEmpty()) {
                finish(false, error);
            }
            return;
        }
    }
    takeBody();
}

void SimHttpFetch::onClosed()
{
    if (done_) {
        return;
    }
    // Bytes that came just before the close may still be unread, and they can hold the rest of the
    // head or body.
    input_.append(socket_->readAll());
    if (!head_done_) {
        QString error;
        if (!takeHead(error)) {
            finish(false,
                   error.isEmpty() ? QStringLiteral("closed before the answer head") : error);
            return;
        }
    }
    // This may already finish the fetch, if the last bytes complete the body or the sink refuses
    // them. Only otherwise does the body reader decide whether the close was a proper end.
    takeBody();
    if (done_) {
        return;
    }
    if (body_.closed() == SimHttpBodyReader::State::Done) {
        finish(true, QString());
    } else {
        finish(false, body_.error());
    }
}

// Returns false with error empty while the head is incomplete, and with error set when it is
// unusable. On success input_ holds only what follows the head, and body_ is set to the right
// framing.
bool SimHttpFetch::takeHead(QString& error)
{
    for (;;) {
        const int end = input_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (input_.size() > kMaxHeadBytes) {
                error = QStringLiteral("answer head too long");
            }
            return false;
        }
        // The limit is tested again for a complete head, since one read can bring an oversized
        // head together with its end.
        if (end > kMaxHeadBytes) {
            error = QStringLiteral("answer head too long");
            return false;
        }
        const QList<QByteArray> lines = input_.left(end).split('\n');
        input_.remove(0, end + 4);
        const QList<QByteArray> status_line = lines.first().trimmed().split(' ');
        bool ok = false;
        status_ = status_line.size() >= 2 ? status_line.at(1).toInt(&ok) : 0;
        if (!status_line.first().startsWith("HTTP/1.") || !ok || status_ < 100 || status_ > 599) {
            error = "bad status line: " + QString::fromLatin1(lines.first().left(64));
            return false;
        }
        // An interim answer comes before the real one.
        if (status_ < 200) {
            // Its head is already removed from input_, so the loop looks for the next one, which
            // may have come in the same read.
            continue;
        }
        headers_.clear();
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon <= 0) {
                error = QStringLiteral("bad header line");
                return false;
            }
            const QByteArray name = lines.at(i).left(colon).trimmed().toLower();
            const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
            // A repeated length is accepted if it has the same value; two different ones would
            // leave the end of the body ambiguous. For other names the last value replaces the
            // earlier one.
            if (headers_.contains(name) && name == "content-length"
                && headers_.value(name) != value) {
                error = QStringLiteral("conflicting content lengths");
                return false;
            }
            headers_.insert(name, value);
        }
        break;
    }
    head_done_ = true;
    // Chunked framing takes precedence over a stated length. Without either, 204 and 304 have no
    // body, and any other answer runs until the server closes.
    if (headers_.value("transfer-encoding").toLower().contains("chunked")) {
        body_.reset(SimHttpBodyReader::Framing::Chunked);
    } else if (headers_.contains("content-length")) {
        bool ok = false;
        const qint64 length = headers_.value("content-length").toLongLong(&ok);
        if (!ok || length < 0) {
            error = QStringLiteral("bad content length");
            return false;
        }
        body_.reset(SimHttpBodyReader::Framing::Length, length);
    } else if (status_ == 204 || status_ == 304) {
        body_.reset(SimHttpBodyReader::Framing::Length, 0);
    } else {
        body_.reset(SimHttpBodyReader::Framing::UntilClose);
    }
    return true;
}

// The sink gets its piece before the state is looked at, so the last bytes are delivered before
// finished reports success. Without a sink the body is read and dropped.
void SimHttpFetch::takeBody()
{
    QByteArray piece;
    const SimHttpBodyReader::State state = body_.feed(input_, piece);
    if (!piece.isEmpty() && sink_ && !sink_(piece)) {
        finish(false, QStringLiteral("answer refused by the camera"));
        return;
    }
    // The sink may have called abort(), after which no outcome may be reported.
    if (done_) {
        return;
    }
    if (state == SimHttpBodyReader::State::Failed) {
        finish(false, body_.error());
    } else if (state == SimHttpBodyReader::State::Done) {
        finish(true, QString());
    }
}

void SimHttpFetch::finish(bool ok, const QString& error)
{
    if (done_) {
        return;
    }
    // Set before the socket is aborted, because that can emit disconnected and lead back here
    // through onClosed(). The signal goes out last, when a receiver finds the fetch fully at rest.
    done_ = true;
    idle_.stop();
    socket_->abort();
    emit finished(ok, error);
}

} // namespace kalo::pc
