#pragma once

namespace qhttp::server {
class QHttpRequest;
class QHttpResponse;
} // namespace qhttp::server

namespace kalo::pc {

struct HttpServiceConfig;

// The four answers of the PC-side service to a camera in network mode. Each runs once the
// request has been read and answers it completely; none keeps state between requests.
class HttpServerReqHandler
{
public:
    // GET "/download": a local package or its per-device companion, streamed from disk.
    static void getServiceDownload(qhttp::server::QHttpRequest* request,
                                   qhttp::server::QHttpResponse* response,
                                   const HttpServiceConfig& config);
    // GET "/query": the newest local package for the camera.
    static void getServiceQuery(qhttp::server::QHttpRequest* request,
                                qhttp::server::QHttpResponse* response,
                                const HttpServiceConfig& config);
    // GET "/common": the camera's yes/no questions.
    static void getServiceCommon(qhttp::server::QHttpRequest* request,
                                 qhttp::server::QHttpResponse* response,
                                 const HttpServiceConfig& config);
    // POST: an upgrade progress report, passed on as GlobalParams::devUpgradeProgress.
    static void postServiceRespTask(qhttp::server::QHttpRequest* request,
                                    qhttp::server::QHttpResponse* response,
                                    const HttpServiceConfig& config);
};

} // namespace kalo::pc
