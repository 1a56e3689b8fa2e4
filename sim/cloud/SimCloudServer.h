#pragma once

#include "SimCloudBehaviour.h"
#include "SimCloudCatalog.h"
#include "net/QHttpTypes.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

namespace qhttp::server {
class QHttpRequest;
class QHttpResponse;
class QHttpServer;
} // namespace qhttp::server

namespace kalo::pc {

// A stand-in for the cloud server: answers the package query (POST to
// "/firmware/dev_query/") from a directory of packages and serves their files under
// "/files/" + name. It lives in the thread that creates it.
class SimCloudServer : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kQueryPath = "/firmware/dev_query/";

    explicit SimCloudServer(const QString& root, QObject* parent = nullptr);
    ~SimCloudServer() override;

    // Port 0 picks a free port.
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 serverPort() const;
    // The URL for the `fw_query_url` setting.
    QString queryUrl() const;

    void setBehaviour(const SimCloudBehaviour& behaviour) { behaviour_ = behaviour; }

    // What was received: the JSON bodies of the queries with their header fields, the names
    // of the files asked for.
    const QList<QJsonObject>& queries() const { return queries_; }
    const QList<qhttp::THeaderHash>& queryHeaders() const { return query_headers_; }
    const QStringList& downloads() const { return downloads_; }

private:
    void handle(qhttp::server::QHttpRequest* request, qhttp::server::QHttpResponse* response);
    void answerQuery(qhttp::server::QHttpRequest* request, qhttp::server::QHttpResponse* response);
    void serveFile(qhttp::server::QHttpRequest* request, qhttp::server::QHttpResponse* response);

    qhttp::server::QHttpServer* server_;
    SimCloudCatalog catalog_;
    QHostAddress address_;
    SimCloudBehaviour behaviour_;
    QList<QJsonObject> queries_;
    QList<qhttp::THeaderHash> query_headers_;
    QStringList downloads_;
};

} // namespace kalo::pc
