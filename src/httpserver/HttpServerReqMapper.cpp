#include "HttpServerReqMapper.h"

#include "CameraLinkPeers.h"
#include "HttpServerReqHandler.h"
#include "HttpServiceConfig.h"
#include "comm/GlobalParams.h"
#include "httpserver/HttpServerLog.h"
#include "net/QHttpServerRequest.h"
#include "net/QHttpServerResponse.h"

#include <QDebug>

namespace kalo::pc {

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

namespace {

// Camera progress reports are small; anything longer is cut here.
constexpr int kMaxBodyBytes = 1024;

} // namespace

HttpServerReqMapper::HttpServerReqMapper(QHttpRequest* request, QHttpResponse* response,
                                         const HttpServiceConfig* config)
    : QObject(request)
    , request_(request)
    , response_(response)
    , config_(config)
{
    const GlobalParams& params = *config_->params;
    if (!CameraLinkPeers::isAllowed(request->remoteAddress(), params.host_ip_prefix,
                                    params.host_ip_seg_start, params.host_ip_seg_end)) {
        qCWarning(lcHttpServer).noquote()
            << "Refused request from" << request->remoteAddress().toString();
        response->setStatusCode(403);
        response->end("Forbidden");
        return;
    }
    request->collectData(kMaxBodyBytes);
    connect(request, &QHttpRequest::end, this, &HttpServerReqMapper::onRequestEnd);
}

void HttpServerReqMapper::onRequestEnd()
{
    const QString path = request_->url().path();
    // The path plays no part for POST: every POST goes to the same handler.
    if (request_->method() == qhttp::EHTTP_POST) {
        HttpServerReqHandler::postServiceRespTask(request_, response_, *config_);
        return;
    }
    if (request_->method() == qhttp::EHTTP_GET) {
        // Only the start of the path is compared, and url().path() carries no query string, so
        // "/download/x?y=1" is matched as "/download/x".
        if (path.startsWith("/download")) {
            HttpServerReqHandler::getServiceDownload(request_, response_, *config_);
            return;
        }
        if (path.startsWith("/query")) {
            HttpServerReqHandler::getServiceQuery(request_, response_, *config_);
            return;
        }
        if (path.startsWith("/common")) {
            HttpServerReqHandler::getServiceCommon(request_, response_, *config_);
            return;
        }
    }
    // A GET whose path has none of the prefixes above ends here too.
    response_->setStatusCode(501);
    response_->end("Method is not support at present");
}

} // namespace kalo::pc
