#pragma once

#include "HttpServiceConfig.h"

#include <QObject>

#include <atomic>
#include <optional>

namespace qhttp::server {
class QHttpServer;
}

namespace kalo::pc {

// The PC-side HTTP service that cameras in network mode call during an upgrade. Its owner
// moves it to a thread of its own and starts it there through initServer(); every request
// is then answered in that thread, one at a time.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    // The application's service, configured from GlobalParams when it starts.
    explicit HttpServer(QObject* parent = nullptr);
    explicit HttpServer(const HttpServiceConfig& config, QObject* parent = nullptr);
    ~HttpServer() override;

    // The port listened on, 0 while not listening; safe to read from any thread.
    quint16 serverPort() const { return port_.load(); }

public slots:
    void initServer();
    void stopServer();

private:
    qhttp::server::QHttpServer* http_server_ = nullptr;
    std::optional<HttpServiceConfig> config_;
    std::atomic<quint16> port_{0};
};

} // namespace kalo::pc
