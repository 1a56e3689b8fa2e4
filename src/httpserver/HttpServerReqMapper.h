#pragma once

#include <QObject>

namespace qhttp::server {
class QHttpRequest;
class QHttpResponse;
} // namespace qhttp::server

namespace kalo::pc {

struct HttpServiceConfig;

// Routes one request of the PC-side service to its handler once the request has been read.
// A child of the request, so it goes when the request goes; `config` belongs to the
// HttpServer, which outlives every request it serves.
class HttpServerReqMapper : public QObject
{
    Q_OBJECT
public:
    HttpServerReqMapper(qhttp::server::QHttpRequest* request,
                        qhttp::server::QHttpResponse* response, const HttpServiceConfig* config);

private:
    void onRequestEnd();

    qhttp::server::QHttpRequest* request_;
    qhttp::server::QHttpResponse* response_;
    const HttpServiceConfig* config_;
};

} // namespace kalo::pc
