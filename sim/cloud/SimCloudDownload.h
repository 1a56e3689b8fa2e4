#pragma once

#include "SimCloudBehaviour.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QTimer>

namespace qhttp::server {
class QHttpRequest;
class QHttpResponse;
} // namespace qhttp::server

namespace kalo::pc {

// One package download from the cloud stand-in: the file sent in pieces as the socket
// drains, shaped by the stand-in's faults. A child of the request, so it goes with it.
class SimCloudDownload : public QObject
{
    Q_OBJECT
public:
    // `path` names an existing file.
    SimCloudDownload(qhttp::server::QHttpRequest* request, qhttp::server::QHttpResponse* response,
                     const QString& path, const SimCloudBehaviour& behaviour);

private:
    void sendMore();
    void finish();
    qint64 limit() const;

    qhttp::server::QHttpResponse* response_;
    QFile file_;
    SimCloudBehaviour behaviour_;
    QByteArray tail_;
    qint64 sent_ = 0;
    QTimer pace_;
};

} // namespace kalo::pc
