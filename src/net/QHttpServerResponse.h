#pragma once

#include "net/HttpHeaderList.h"

#include <QObject>
#include <QPointer>

class QIODevice;

namespace qhttp::server {

class QHttpConnection;

// The answer to one QHttpRequest. Status 200 unless setStatusCode() says otherwise.
//
// Whole bodies: end(body) sends head and body with "Content-Length" set to the body's size.
//
// Streamed bodies, for answers too large to hold in memory: write() pieces and end() when
// done. The body is framed by the "Content-Length" the caller set before the first write,
// else chunked (HTTP/1.1 clients) or ended by closing the connection (HTTP/1.0). Write the
// next piece on readyForMore(), which fires whenever less than kLowWaterBytes is still
// queued for the socket, so memory stays bounded by what the caller writes per signal.
// streamBody() does exactly that from a QIODevice. Bytes beyond a declared length are
// dropped; ending short of it closes the connection, so the client sees the truncation.
//
// The connection closes after the answer when the request asked for it, its body was not
// read to the end, the caller set "Connection: close" or the body is close-delimited.
// aborted() fires if the connection is lost first; writes after that are ignored. Owned by
// the server and destroyed with its request.
class QHttpResponse : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kLowWaterBytes = 256 * 1024;

    void setStatusCode(int code);
    // Names or values with CR, LF or NUL are refused with a warning. "Transfer-Encoding" is
    // the server's to choose and is ignored.
    void addHeader(const QByteArray& field, const QByteArray& value);
    // An integer value is sent as its decimal text.
    void addHeader(const QByteArray& field, qint64 value);

    void write(const QByteArray& piece);
    void end(const QByteArray& body = QByteArray());
    // Sends the rest of source as the body, in pieces as the socket drains, and ends the
    // answer. Takes ownership of source, which must be open for reading. A random-access
    // source sets "Content-Length" from its size unless the caller set it. A file goes from
    // the page cache to the socket inside the kernel where the system allows (sendfile on a
    // plain TCP socket), and through this process otherwise.
    void streamBody(QIODevice* source);

    // Bytes written but not yet handed to the operating system.
    qint64 bytesPending() const;
    bool isHeadSent() const { return head_sent_; }
    bool isEnded() const { return ended_; }

signals:
    void readyForMore();
    void aborted();

private:
    friend class QHttpConnection;
    enum class Framing { Length, Chunked, Close, None };

    QHttpResponse(QHttpConnection* connection, int request_method, bool http10, bool keep_alive);
    void sendHead(qint64 whole_body_size);
    void writeBody(const QByteArray& piece);
    void pumpSource();
    // False once the file body is left to pumpSource()'s copying loop.
    bool pumpFile();
    // From the connection.
    void onDrained();
    void abandon();

    QPointer<QHttpConnection> connection_;
    bool head_request_;
    bool http10_;
    bool keep_alive_;
    int status_ = 200;
    HttpHeaderList headers_;
    bool head_sent_ = false;
    bool ended_ = false;
    bool close_after_ = false;
    Framing framing_ = Framing::None;
    qint64 declared_length_ = -1;
    qint64 body_sent_ = 0;
    QIODevice* source_ = nullptr;
    // The file body's descriptor while it goes by sendfile, else -1.
    int file_fd_ = -1;
    qint64 file_offset_ = 0;
    qint64 file_bytes_by_kernel_ = 0;
    bool file_source_ = false;
};

} // namespace qhttp::server
