#pragma once

#include "net/QHttpClientRequest.h"
#include "net/QHttpClientResponse.h"
#include "net/QHttpTypes.h"
#include "net/ReadBuffer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpSocket;

namespace qhttp {
class HttpMessageParser;
}

namespace qhttp::client {

// Asynchronous HTTP/1.1 client for http:// and https:// URLs, one request at a time.
// Callbacks and signals run in the thread that owns the object; callers wait in a local
// event loop that a callback quits.
//
// Per request, exactly one of these happens: the response's end() fires, or
// connectingTimeOut() fires. The latter is the one failure signal, so a caller that waits on
// it is always released:
// - the connection (and for https the TLS handshake) is not up within the connecting
//   time-out, 30 s unless setConnectingTimeOut() says otherwise, counted from the request
//   or from the setConnectingTimeOut() call that follows it;
// - the connection is refused or fails, or the server's certificate does not verify;
// - once connected, the server stays silent for the response time-out (30 s by default,
//   setResponseTimeOut()) before its answer has ended;
// - the answer's final head is not complete within the response time-out of the request's
//   last byte going out, however many bytes the server trickles meanwhile, or it is preceded
//   by more than kMaxInterimAnswers interim ("100 Continue") answers;
// - the answer is malformed, its head exceeds kMaxHeadBytes or kMaxHeaderCount, or the
//   server closes the connection before the answer ends.
// errorString() then says which.
//
// https verifies the server's certificate chain against the system's CAs (or those of
// setSslConfiguration()) and its name against the URL's host; there is no way to skip the
// check. A connection kept alive by the server is reused by the next request to the same
// scheme, host and port; a GET or HEAD on a reused connection that the server had closed
// is sent again once on a fresh one.
// Destroying the client drops its connection without firing anything.
class QHttpClient : public QObject
{
    Q_OBJECT
public:
    using TRequester = std::function<void(QHttpRequest*)>;
    using TResponseHandler = std::function<void(QHttpResponse*)>;

    static constexpr unsigned kDefaultConnectingTimeOutMs = 30000;
    static constexpr unsigned kDefaultResponseTimeOutMs = 30000;
    static constexpr int kMaxInterimAnswers = 8;

    explicit QHttpClient(QObject* parent = nullptr);
    ~QHttpClient() override;

    // Starts a request; false when the URL is not a valid http(s) URL, https is unavailable
    // or a request is still under way. An empty request callback sends no extra header and
    // an empty body.
    bool request(THttpMethod method, const QUrl& url, const TRequester& request_cb,
                 const TResponseHandler& response_cb);

    void setConnectingTimeOut(unsigned ms);
    void setResponseTimeOut(unsigned ms);
    void setSslConfiguration(const QSslConfiguration& config);

    bool isBusy() const { return state_ != State::Idle; }
    QString errorString() const { return error_; }

signals:
    void connectingTimeOut();

private:
    enum class State { Idle, Connecting, Sending, Waiting, Receiving };

    friend class QHttpRequest;
    void sendRequest(QHttpRequest* request, const QByteArray& bytes);

    void openConnection();
    void dropConnection();
    void onConnected();
    void startExchange(quint64 generation);
    void onReadyRead();
    void onDisconnected();
    void processInput();
    // False when this exchange is over (or the client gone) and processing must stop.
    bool dispatch();
    void finishExchange(bool complete);
    void fail(const QString& reason);
    void touch();
    void checkResponseTimeOut();
    void armHeadDeadline();
    bool retryOnFreshConnection();

    State state_ = State::Idle;
    quint64 generation_ = 0;
    THttpMethod method_ = EHTTP_GET;
    QUrl url_;
    TRequester request_cb_;
    TResponseHandler response_cb_;
    QHttpRequest* request_ = nullptr;
    QHttpResponse* response_ = nullptr;
    QByteArray sent_;

    QTcpSocket* socket_ = nullptr;
    QString origin_;
    bool reusable_ = false;
    bool reused_ = false;
    bool got_answer_bytes_ = false;
    bool retrying_ = false;
    bool interim_ = false;
    int interim_answers_ = 0;
    std::unique_ptr<HttpMessageParser> parser_;
    ReadBuffer pending_;
    bool in_input_ = false;

    unsigned connecting_timeout_ms_ = kDefaultConnectingTimeOutMs;
    unsigned response_timeout_ms_ = kDefaultResponseTimeOutMs;
    QTimer connect_timer_;
    QTimer response_timer_;
    // Not reset by the server's bytes: a head trickled out byte by byte still ends.
    QTimer head_timer_;
    QElapsedTimer head_clock_;
    QElapsedTimer last_activity_;
    QSslConfiguration ssl_config_;
    bool has_ssl_config_ = false;
    QString ssl_errors_;
    QString error_;
};

} // namespace qhttp::client
