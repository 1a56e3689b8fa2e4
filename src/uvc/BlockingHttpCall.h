#pragma once

#include "net/QHttpTypes.h"

#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>
#include <memory>

namespace qhttp::client {
class QHttpClient;
class QHttpResponse;
} // namespace qhttp::client

namespace kalo::pc {

// One HTTP exchange that its caller waits for in a local event loop, as every call to a
// camera and to the cloud does: other slots keep running meanwhile, so the caller's own
// object may be gone when wait() returns. The handlers below run inside that loop; they
// must touch only what outlives the call.
//
// The wait is bounded twice over: the facility gives up when the connection is not up
// within the connecting time-out or when the peer stays silent for the answer time-out,
// and either way connectingTimeOut() ends the loop.
class BlockingHttpCall
{
public:
    // Called once the answer's head is in; false abandons the answer.
    using HeadHandler = std::function<bool(int status, const qhttp::THeaderHash& headers)>;
    // Called with each body piece in order; false abandons the answer.
    using ChunkHandler = std::function<bool(const QByteArray& chunk)>;

    BlockingHttpCall(unsigned connect_timeout_ms, unsigned answer_timeout_ms);
    ~BlockingHttpCall();

    BlockingHttpCall(const BlockingHttpCall&) = delete;
    BlockingHttpCall& operator=(const BlockingHttpCall&) = delete;

    // Request header fields, sent in the order added.
    void addHeader(const QByteArray& name, const QByteArray& value);
    void setBody(const QByteArray& body);

    // The answer body is kept in memory up to max_bytes; a longer one ends there.
    void collectAnswer(int max_bytes);
    // The answer body goes to the handlers instead and is never held here.
    void streamAnswer(HeadHandler on_head, ChunkHandler on_chunk);

    // False when the request cannot be started (an invalid URL, for one).
    bool start(qhttp::THttpMethod method, const QUrl& url);
    // True once the answer has ended; false when the facility gave up or a handler
    // abandoned the answer.
    bool wait();

    // The facility gave up: no connection, a silent peer, or a broken answer.
    bool timedOut() const { return timed_out_; }
    int status() const { return status_; }
    const QByteArray& body() const { return body_; }

private:
    void onResponse(qhttp::client::QHttpResponse* response);
    void finish(bool answered);

    unsigned connect_timeout_ms_;
    unsigned answer_timeout_ms_;
    QList<QPair<QByteArray, QByteArray>> request_headers_;
    QByteArray request_body_;
    int collect_limit_ = -1;
    HeadHandler on_head_;
    ChunkHandler on_chunk_;

    QEventLoop loop_;
    bool done_ = false;
    bool answered_ = false;
    bool timed_out_ = false;
    int status_ = 0;
    QByteArray body_;
    // Last, so it is destroyed first: it must not outlive what its callbacks reach.
    std::unique_ptr<qhttp::client::QHttpClient> client_;
};

} // namespace kalo::pc
