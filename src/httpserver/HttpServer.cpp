#include "HttpServer.h"

#include "CameraLinkPeers.h"
#include "HttpServerReqMapper.h"
#include "comm/GlobalParams.h"
#include "httpserver/HttpServerLog.h"
#include "net/QHttpServer.h"

#include <QDebug>
#include <QThread>

namespace kalo::pc {

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

HttpServer::HttpServer(QObject* parent)
    : QObject(parent)
{
}

HttpServer::HttpServer(const HttpServiceConfig& config, QObject* parent)
    : QObject(parent)
    , config_(config)
{
}

HttpServer::~HttpServer()
{
    // Requests in flight die with the server, before the configuration they point to.
    delete http_server_;
    qCDebug(lcHttpServer).noquote() << QStringLiteral("***[%1]***").arg(QLatin1String(Q_FUNC_INFO));
}

void HttpServer::initServer()
{
    qCDebug(lcHttpServer) << "Thread =" << QThread::currentThread();
    if (http_server_)
        return;
    if (!config_)
        config_ = HttpServiceConfig::fromGlobalParams();
    http_server_ = new qhttp::server::QHttpServer();
    qCDebug(lcHttpServer) << "address =" << config_->address.toString()
                          << "port =" << config_->port;
    const HttpServiceConfig* config = &*config_;
    http_server_->setLimits(config_->limits);
    // Checked as a connection is accepted, so that a peer off the camera link holds no slot
    // while it trickles or withholds a request.
    http_server_->setPeerFilter([config](const QHostAddress& peer) {
        const GlobalParams& params = *config->params;
        return CameraLinkPeers::isAllowed(peer, params.host_ip_prefix, params.host_ip_seg_start,
                                          params.host_ip_seg_end);
    });
    const bool listening = http_server_->listen(
        config_->address, config_->port, [config](QHttpRequest* request, QHttpResponse* response) {
            new HttpServerReqMapper(request, response, config);
        });
    qCDebug(lcHttpServer) << listening;
    if (!http_server_->isListening()) {
        qCCritical(lcHttpServer) << "Start http server failed";
        return;
    }
    port_.store(http_server_->serverPort());
}

void HttpServer::stopServer()
{
    if (http_server_)
        http_server_->stopListening();
    port_.store(0);
}

} // namespace kalo::pc
