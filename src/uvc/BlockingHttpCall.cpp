/*
 * Turns an asynchronous HTTP request into a call that the caller can wait for. After the headers,
 * body and answer mode are set, start() issues the request and wait() runs a local event loop
 * until the answer ends, a handler refuses it or the client times out. All these outcomes meet in
 * finish(), where the first one counts. The done flag is never cleared, so an object serves one
 * exchange.
 */
#include "uvc/BlockingHttpCall.h"

#include "net/QHttpClient.h"

namespace kalo::pc {

using qhttp::client::QHttpClient;
using qhttp::client::QHttpRequest;
using qhttp::client::QHttpResponse;

BlockingHttpCall::BlockingHttpCall(unsigned connect_timeout_ms, unsigned answer_timeout_ms)
    : connect_timeout_ms_(connect_timeout_ms)
    , answer_timeout_ms_(answer_timeout_ms)
    , client_(std::make_unique<QHttpClient>())
{
    QObject::connect(client_.get(), &QHttpClient::connectingTimeOut, &loop_, [this] {
        timed_out_ = true;
        finish(false);
    });
}

// Defined here because destroying client_ needs the complete QHttpClient type, which the header
// only declares.
BlockingHttpCall::~BlockingHttpCall() = default;

void BlockingHttpCall::addHeader(const QByteArray& name, const QByteArray& value)
{
    request_headers_.append(qMakePair(name, value));
}

void BlockingHttpCall::setBody(const QByteArray& body)
{
    request_body_ = body;
}

void BlockingHttpCall::collectAnswer(int max_bytes)
{
    collect_limit_ = max_bytes;
    on_head_ = nullptr;
    on_chunk_ = nullptr;
}

void BlockingHttpCall::streamAnswer(HeadHandler on_head, ChunkHandler on_chunk)
{
    // A negative limit selects streaming in onResponse(), while 0 still means collecting. Choose
    // the mode before the answer arrives.
    collect_limit_ = -1;
    on_head_ = std::move(on_head);
    on_chunk_ = std::move(on_chunk);
}

bool BlockingHttpCall::start(qhttp::THttpMethod method, const QUrl& url)
{
    client_->setConnectingTimeOut(connect_timeout_ms_);
    client_->setResponseTimeOut(answer_timeout_ms_);
    return client_->request(
        method, url,
        [this](QHttpRequest* request) {
            for (const auto& field : qAsConst(request_headers_)) {
                request->addHeader(field.first, field.second);
            }
            request->end(request_body_);
        },
        [this](QHttpResponse* response) { onResponse(response); });
}

void BlockingHttpCall::onResponse(QHttpResponse* response)
{
    status_ = response->status();
    if (collect_limit_ >= 0) {
        response->collectData(collect_limit_);
        QObject::connect(response, &QHttpResponse::end, &loop_, [this, response] {
            body_ = response->collectedData();
            finish(true);
        });
        return;
    }
    // A refused head ends the call before any body handler is attached. timed_out_ stays false,
    // which tells a refusal from a time-out.
    if (on_head_ && !on_head_(status_, response->headers())) {
        finish(false);
        return;
    }
    // Pieces that arrive after the answer was abandoned, before the loop has returned, are
    // dropped; the connection goes with the client.
    QObject::connect(response, &QHttpResponse::data, &loop_, [this](const QByteArray& chunk) {
        if (!done_ && on_chunk_ && !on_chunk_(chunk)) {
            finish(false);
        }
    });
    QObject::connect(response, &QHttpResponse::end, &loop_, [this] { finish(true); });
}

void BlockingHttpCall::finish(bool answered)
{
    // An end or time-out that follows an abandoned answer must not overwrite the recorded result.
    if (done_) {
        return;
    }
    done_ = true;
    answered_ = answered;
    loop_.quit();
}

bool BlockingHttpCall::wait()
{
    // The outcome may already be known here. quit() has no effect on a loop that is not running,
    // so entering it then could block for good.
    if (!done_) {
        loop_.exec();
    }
    return answered_;
}

} // namespace kalo::pc
