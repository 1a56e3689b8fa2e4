/*
 * Frames one HTTP answer and writes it through its connection. Both write()/end() and streamBody()
 * lead to sendHead(), which fixes the framing once; writeBody() then applies it to each piece. A
 * streamed source is advanced by pumpSource(), first in kernel slices through pumpFile() where
 * possible, and resumed by the source's signals or by onDrained(). end() finishes the answer and
 * tells the connection whether to close, while abandon() finishes it without doing so.
 */
#include "net/QHttpServerResponse.h"

#include "net/NetLog.h"
#include "net/QHttpServerConnection.h"

#include <QDebug>
#include <QFileDevice>
#include <QIODevice>

#include <http_parser.h>

namespace qhttp::server {

namespace {

// What streamBody() reads from its source per write.
constexpr qint64 kSourcePieceBytes = 256 * 1024;

QByteArray reasonPhrase(int status)
{
    // http_status_str() gives "<unknown>" for a code it does not know, hence the test for '<':
    // status 299 goes out as "299 Unknown".
    const char* text = http_status_str(static_cast<http_status>(status));
    const QByteArray reason(text);
    return reason.startsWith('<') ? QByteArray("Unknown") : reason;
}

} // namespace

QHttpResponse::QHttpResponse(QHttpConnection* connection, int request_method, bool http10,
                             bool keep_alive)
    : QObject(connection)
    , connection_(connection)
    , head_request_(request_method == HTTP_HEAD)
    , http10_(http10)
    , keep_alive_(keep_alive)
{
}

void QHttpResponse::setStatusCode(int code)
{
    // The status line needs exactly three digits; a refused code leaves the earlier status in
    // force.
    if (code < 100 || code > 999) {
        qCWarning(lcNet) << "Refused HTTP status code" << code;
        return;
    }
    status_ = code;
}

void QHttpResponse::addHeader(const QByteArray& field, const QByteArray& value)
{
    headers_.set(field, value);
}

void QHttpResponse::addHeader(const QByteArray& field, qint64 value)
{
    headers_.set(field, QByteArray::number(value));
}

qint64 QHttpResponse::bytesPending() const
{
    return connection_ ? connection_->bytesPending() : 0;
}

// whole_body_size is the exact size when end() has the whole body in hand, or -1 when the body
// will follow in pieces.
void QHttpResponse::sendHead(qint64 whole_body_size)
{
    head_sent_ = true;
    // Removed before the framing is chosen, so the header can appear only when the chunked branch
    // below sets it.
    headers_.remove("Transfer-Encoding");
    if (headers_.value("Connection").toLower().contains("close") || !keep_alive_
        || (connection_ && connection_->mustClose())) {
        close_after_ = true;
    }

    // HTTP gives these statuses no body, so Framing::None makes writeBody() drop whatever the
    // caller still writes.
    const bool bodyless_status = status_ < 200 || status_ == 204 || status_ == 304;
    if (bodyless_status) {
        headers_.remove("Content-Length");
        framing_ = Framing::None;
    } else if (whole_body_size >= 0) {
        // A HEAD answer may state the size a GET would get.
        if (!head_request_ || !headers_.contains("Content-Length")) {
            // For a GET the real size replaces a length the caller set. A HEAD answer ended with
            // an empty body keeps a caller's 5000 instead of stating 0.
            headers_.set("Content-Length", QByteArray::number(whole_body_size));
        }
        framing_ = head_request_ ? Framing::None : Framing::Length;
        declared_length_ = whole_body_size;
    } else {
        bool ok = false;
        // A missing, malformed or negative length fails this test and falls through to chunked or
        // close-delimited framing.
        const qint64 declared = headers_.value("Content-Length").toLongLong(&ok);
        if (ok && declared >= 0) {
            framing_ = Framing::Length;
            declared_length_ = declared;
        } else {
            headers_.remove("Content-Length");
            // HTTP/1.0 has no chunked coding, so only the end of the connection can mark the end
            // of the body.
            if (http10_) {
                framing_ = Framing::Close;
                close_after_ = true;
            } else {
                framing_ = Framing::Chunked;
                headers_.set("Transfer-Encoding", "chunked");
            }
        }
        // The headers stay as chosen above, but no body bytes may follow them.
        if (head_request_) {
            framing_ = Framing::None;
        }
    }
    if (close_after_) {
        headers_.set("Connection", "close");
    } else if (http10_) {
        // HTTP/1.0 closes by default and must be told otherwise; HTTP/1.1 persists without a
        // header.
        headers_.set("Connection", "keep-alive");
    }

    QByteArray out;
    out.reserve(128);
    out += "HTTP/1.1 ";
    out += QByteArray::number(status_);
    out += ' ';
    out += reasonPhrase(status_);
    out += "\r\n";
    headers_.appendTo(out);
    out += "\r\n";
    if (connection_) {
        connection_->writeBytes(out);
    }
}

void QHttpResponse::writeBody(const QByteArray& piece)
{
    // An empty piece must not reach the chunked branch: its "0" size line would end the body
    // early.
    if (!connection_ || piece.isEmpty()) {
        return;
    }
    switch (framing_) {
    case Framing::None:
        return;
    case Framing::Length: {
        // With 10 bytes declared and 8 sent, a piece of 5 has room for 2: those go out and 3 are
        // dropped.
        const qint64 room = declared_length_ - body_sent_;
        if (piece.size() > room) {
            qCWarning(lcNet)
                << "HTTP answer body longer than its Content-Length; the excess is dropped";
            if (room > 0) {
                connection_->writeBytes(piece.left(static_cast<int>(room)));
                body_sent_ += room;
            }
            return;
        }
        connection_->writeBytes(piece);
        body_sent_ += piece.size();
        return;
    }
    case Framing::Chunked:
        // Chunk sizes are hexadecimal: a piece of 300 bytes is preceded by "12c".
        connection_->writeBytes(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        body_sent_ += piece.size();
        return;
    case Framing::Close:
        connection_->writeBytes(piece);
        body_sent_ += piece.size();
        return;
    }
}

void QHttpResponse::write(const QByteArray& piece)
{
    if (ended_) {
        return;
    }
    if (!head_sent_) {
        sendHead(-1);
    }
    writeBody(piece);
}

void QHttpResponse::end(const QByteArray& body)
{
    if (ended_) {
        return;
    }
    if (!head_sent_) {
        sendHead(body.size());
        writeBody(body);
    } else {
        writeBody(body);
        if (framing_ == Framing::Chunked && connection_) {
            connection_->writeBytes("0\r\n\r\n");
        }
    }
    // The client still expects the missing bytes, so a following answer on this connection would
    // be taken for body.
    if (framing_ == Framing::Length && body_sent_ < declared_length_) {
        qCWarning(lcNet) << "HTTP answer ended" << declared_length_ - body_sent_
                         << "bytes short of its Content-Length; closing the connection";
        close_after_ = true;
    }
    ended_ = true;
    if (file_source_) {
        qCDebug(lcNet) << "HTTP answer body from a file:" << file_bytes_by_kernel_
                       << "bytes by sendfile," << body_sent_ - file_bytes_by_kernel_ << "copied";
    }
    if (source_) {
        // end() may be running inside a signal of this source, so it is disconnected and deleted
        // later. The null pointer also stops the loop in pumpSource().
        source_->disconnect(this);
        source_->deleteLater();
        source_ = nullptr;
    }
    if (connection_) {
        connection_->responseEnded(this, close_after_);
    }
}

void QHttpResponse::streamBody(QIODevice* source)
{
    if (!source) {
        return;
    }
    if (ended_ || source_) {
        qCWarning(lcNet) << "HTTP answer already has its body";
        // Ownership passed with the call, so a refused source is deleted as well.
        source->deleteLater();
        return;
    }
    source->setParent(this);
    if (!source->isOpen() || !source->isReadable()) {
        qCWarning(lcNet) << "HTTP answer body source is not readable";
        source->deleteLater();
        if (!head_sent_) {
            setStatusCode(500);
        }
        end();
        return;
    }
    source_ = source;
    if (!head_sent_ && !source->isSequential() && !headers_.contains("Content-Length")) {
        // Counts from the current position: a 1000-byte file at position 200 declares 800. This
        // must precede sendHead(), which would otherwise choose another framing.
        headers_.set("Content-Length", QByteArray::number(source->size() - source->pos()));
    }
    connect(source, &QIODevice::readyRead, this, &QHttpResponse::pumpSource);
    connect(source, &QIODevice::readChannelFinished, this, &QHttpResponse::pumpSource);
    if (!head_sent_) {
        sendHead(-1);
    }
    const auto* file = qobject_cast<QFileDevice*>(source);
    file_source_ = file != nullptr;
    // Sendfile passes raw bytes with no place for chunk framing, so a declared length is required.
    if (file && !file->isSequential() && framing_ == Framing::Length && file->handle() >= 0) {
        file_fd_ = file->handle();
        file_offset_ = file->pos();
    }
    pumpSource();
}

void QHttpResponse::pumpSource()
{
    if (file_fd_ >= 0 && pumpFile()) {
        return;
    }
    // Reading stops once 256 KiB is queued; onDrained() resumes it, so a slow client does not pull
    // the whole source into memory.
    while (source_ && !ended_ && bytesPending() < kLowWaterBytes) {
        const QByteArray piece = source_->read(kSourcePieceBytes);
        if (piece.isEmpty()) {
            // A sequential source may still be producing; a file that reads nothing is done
            // (or failed, and ending short of its length shows the client the truncation).
            if (!source_->isSequential() || source_->atEnd() || !source_->isOpen()) {
                end();
            }
            return;
        }
        writeBody(piece);
    }
}

bool QHttpResponse::pumpFile()
{
    if (ended_ || !connection_) {
        return true;
    }
    // Covers an empty file, which ends without asking for a slice.
    if (body_sent_ >= declared_length_) {
        end();
        return true;
    }
    const qint64 before = file_offset_;
    // The call advances file_offset_, so its difference from before is what this slice sent. The
    // count keeps a file that has grown within the declared length.
    switch (connection_->sendFileSlice(file_fd_, file_offset_, declared_length_ - body_sent_)) {
    case QHttpConnection::FileSlice::Sent:
        body_sent_ += file_offset_ - before;
        file_bytes_by_kernel_ += file_offset_ - before;
        if (body_sent_ >= declared_length_) {
            end();
        }
        return true;
    case QHttpConnection::FileSlice::Ended:
        // The file shrank under us; ending short of the length shows the client.
        end();
        return true;
    case QHttpConnection::FileSlice::Wait:
    case QHttpConnection::FileSlice::Lost:
        return true;
    case QHttpConnection::FileSlice::Unsupported:
        break;
    }
    // Clearing the descriptor makes the switch to copying permanent. The slices moved only
    // file_offset_, not the source's own position, so the seek makes copying continue where they
    // stopped; body_sent_ carries on across both.
    file_fd_ = -1;
    if (!source_->seek(file_offset_)) {
        qCWarning(lcNet) << "HTTP answer body file cannot seek to" << file_offset_;
        end();
        return true;
    }
    return false;
}

void QHttpResponse::onDrained()
{
    if (ended_ || !head_sent_ || bytesPending() >= kLowWaterBytes) {
        return;
    }
    // A source is refilled here directly; readyForMore() is only for callers that write their own
    // pieces.
    if (source_) {
        pumpSource();
    } else {
        emit readyForMore();
    }
}

void QHttpResponse::abandon()
{
    file_fd_ = -1;
    if (source_) {
        source_->disconnect(this);
        source_->deleteLater();
        source_ = nullptr;
    }
    if (!ended_) {
        // Set before the signal, so that a write() or end() from an aborted() handler returns at
        // once. An answer already ended emits nothing.
        ended_ = true;
        emit aborted();
    }
}

} // namespace qhttp::server
