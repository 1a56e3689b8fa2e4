#pragma once

#include "sim/camera/SimCameraConfig.h"
#include "sim/camera/SimCameraNetConfig.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>

namespace qhttp::server {
class QHttpRequest;
class QHttpResponse;
class QHttpServer;
} // namespace qhttp::server

namespace kalo::pc {

// The camera's HTTP server in its network personality: "/query_device_info", "/change_ip",
// "/start_upgrade", "/download_log" and "/run_shell_script". It answers and reports what
// was asked of it; moving to a new address, upgrading and rebooting are its owner's, who
// hears of them through the signals, each raised once the answer has been sent. Lives in
// the thread that creates it; the records may be read from any thread.
class SimCameraHttpApi : public QObject
{
    Q_OBJECT
public:
    // Request bodies are kept up to this size; the API's bodies are a few dozen bytes.
    static constexpr int kMaxBodyBytes = 64 * 1024;

    explicit SimCameraHttpApi(const SimCameraConfig& camera, QObject* parent = nullptr);
    ~SimCameraHttpApi() override;

    // Port 0 picks a free port.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 serverPort() const;

    void setConfig(const SimCameraNetConfig& config);
    SimCameraNetConfig config() const;
    QList<SimHttpRecord> requests() const;

    // What "/query_device_info" answers.
    QJsonObject identity() const;
    // What a camera of that description answers there.
    static QJsonObject identityOf(const SimCameraConfig& camera);

signals:
    void recorded(const kalo::pc::SimHttpRecord& record);
    void changeIpRequested(const QString& address);
    void upgradeRequested(const kalo::pc::SimUpgradeRequest& request);
    void rebootRequested();

private:
    void handle(qhttp::server::QHttpRequest* request, qhttp::server::QHttpResponse* response);
    void answer(const SimHttpRecord& record, qhttp::server::QHttpResponse* response);
    void answerChangeIp(const SimHttpRecord& record, qhttp::server::QHttpResponse* response);
    void answerStartUpgrade(const SimHttpRecord& record, qhttp::server::QHttpResponse* response);
    void answerDownloadLog(qhttp::server::QHttpResponse* response);
    void answerRunShellScript(const SimHttpRecord& record, qhttp::server::QHttpResponse* response);

    const SimCameraConfig camera_;
    qhttp::server::QHttpServer* server_;
    mutable QMutex mutex_;
    SimCameraNetConfig config_;
    QList<SimHttpRecord> requests_;
};

} // namespace kalo::pc
