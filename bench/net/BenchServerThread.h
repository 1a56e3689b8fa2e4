#pragma once

#include "net/QHttpServer.h"

#include <QThread>

#include <memory>

// Runs a QHttpServer on 127.0.0.1 in a thread of its own, so that the benchmark's own
// process handling never competes with it for the event loop.
class BenchServerThread
{
public:
    explicit BenchServerThread(const qhttp::server::QHttpServer::TServerHandler& handler)
    {
        server_ = std::make_unique<qhttp::server::QHttpServer>();
        server_->moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            server_.get(),
            [this, handler] {
                port_ = server_->listen(QHostAddress::LocalHost, 0, handler) ? server_->serverPort()
                                                                             : 0;
            },
            Qt::BlockingQueuedConnection);
    }

    ~BenchServerThread()
    {
        QMetaObject::invokeMethod(
            server_.get(), [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    quint16 port() const { return port_; }

private:
    QThread thread_;
    std::unique_ptr<qhttp::server::QHttpServer> server_;
    quint16 port_ = 0;
};
