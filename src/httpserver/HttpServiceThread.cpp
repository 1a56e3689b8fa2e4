#include "httpserver/HttpServiceThread.h"

#include "httpserver/HttpServer.h"
#include "httpserver/HttpServerLog.h"

#include <QDebug>

namespace kalo::pc {

HttpServiceThread::HttpServiceThread()
    : thread_(std::make_unique<QThread>())
    , server_(new HttpServer())
{
    adopt();
}

HttpServiceThread::HttpServiceThread(const HttpServiceConfig& config)
    : thread_(std::make_unique<QThread>())
    , server_(new HttpServer(config))
{
    adopt();
}

void HttpServiceThread::adopt()
{
    thread_->setObjectName(QStringLiteral("http service"));
    server_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::started, server_, &HttpServer::initServer);
    QObject::connect(thread_.get(), &QThread::finished, server_, &QObject::deleteLater);
}

HttpServiceThread::~HttpServiceThread()
{
    if (!thread_->isRunning()) {
        delete server_;
        return;
    }
    thread_->quit();
    if (!thread_->wait(kStopWaitMs)) {
        qCCritical(lcHttpServer) << "HTTP server thread did not stop";
        static_cast<void>(thread_.release());
    }
}

void HttpServiceThread::start()
{
    thread_->start();
}

} // namespace kalo::pc
