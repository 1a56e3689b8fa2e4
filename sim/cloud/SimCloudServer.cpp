/*
 * Answers package queries from the catalog and serves the files those answers point to, recording
 * what it was asked. A POST to the query path waits for its body and goes to answerQuery, a GET
 * below /files/ goes to serveFile, and other requests get a 404. The url in an answer leads the
 * querier back to serveFile, so both must agree on kFilesPath and on how names are encoded.
 */
#include "SimCloudServer.h"

#include "SimCloudDownload.h"
#include "net/QHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace kalo::pc {

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

namespace {

constexpr int kMaxQueryBytes = 4096;
const QString kFilesPath = QStringLiteral("/files/");

} // namespace

SimCloudServer::SimCloudServer(const QString& root, QObject* parent)
    : QObject(parent)
    , server_(new qhttp::server::QHttpServer(this))
    , catalog_(root)
{
}

SimCloudServer::~SimCloudServer() = default;

bool SimCloudServer::listen(const QHostAddress& address, quint16 port)
{
    // Kept for queryUrl and as the fallback origin in answerQuery. The port is asked of the server
    // instead, because port 0 is settled only by listening.
    address_ = address;
    return server_->listen(address, port, [this](QHttpRequest* request, QHttpResponse* response) {
        handle(request, response);
    });
}

quint16 SimCloudServer::serverPort() const
{
    return server_->serverPort();
}

QString SimCloudServer::queryUrl() const
{
    QUrl url;
    url.setScheme("http");
    url.setHost(address_.toString());
    url.setPort(serverPort());
    url.setPath(kQueryPath);
    return url.toString();
}

void SimCloudServer::handle(QHttpRequest* request, QHttpResponse* response)
{
    const QString path = request->url().path();
    if (request->method() == qhttp::EHTTP_POST && path == kQueryPath) {
        // Collecting is requested before the body arrives; answerQuery reads the result once end
        // is emitted.
        request->collectData(kMaxQueryBytes);
        connect(request, &QHttpRequest::end, this,
                [this, request, response] { answerQuery(request, response); });
        return;
    }
    if (request->method() == qhttp::EHTTP_GET && path.startsWith(kFilesPath)) {
        serveFile(request, response);
        return;
    }
    response->setStatusCode(404);
    response->end("Not found");
}

void SimCloudServer::answerQuery(QHttpRequest* request, QHttpResponse* response)
{
    // A body that is not a JSON object becomes an empty one: it is still recorded, and the catalog
    // is asked with empty strings. Recording comes before the stall, so a stalled query shows up
    // in queries() too.
    const QJsonObject query = QJsonDocument::fromJson(request->collectedData()).object();
    queries_.append(query);
    query_headers_.append(request->headers());
    if (behaviour_.stall_query)
        return;

    QJsonObject answer;
    const SimCloudCatalog::Entry entry
        = catalog_.latest(query.value("product").toString(), query.value("branch").toString(),
                          query.value("platform").toString(), query.value("status").toString());
    if (entry.name.isEmpty()) {
        // This code travels in the body only; the HTTP status is query_status here as well.
        answer = QJsonObject{{"errorcode", 404}, {"reason", "No package for this product"}};
    } else {
        // Files are fetched from the address the querier reached us at.
        const QByteArray host = request->headers().value("host");
        const QString origin = host.isEmpty()
                                   ? QString("%1:%2").arg(address_.toString()).arg(serverPort())
                                   : QString::fromLatin1(host);
        const QJsonObject package{
            {"product", query.value("product")},
            {"branch", query.value("branch")},
            {"platform", query.value("platform")},
            {"url", "http://" + origin + kFilesPath
                        + QString::fromLatin1(QUrl::toPercentEncoding(entry.name))},
            {"pkgsize", entry.size},
            {"md5", entry.md5},
            {"version", entry.version},
            {"status", entry.status},
        };
        answer
            = QJsonObject{{"errorcode", 200}, {"reason", "OK"}, {"packages", QJsonArray{package}}};
    }
    // The edit gets the finished answer, package or none. A raw_answer then replaces the whole
    // body, while status and content type stay.
    if (behaviour_.edit_answer)
        behaviour_.edit_answer(answer);
    response->setStatusCode(behaviour_.query_status);
    response->addHeader("Content-Type", "application/json");
    response->end(!behaviour_.raw_answer.isEmpty()
                      ? behaviour_.raw_answer
                      : QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

void SimCloudServer::serveFile(QHttpRequest* request, QHttpResponse* response)
{
    // Full decoding undoes the percent-encoding of answerQuery, so "%20" is a space again before
    // the catalog looks for the name.
    const QString name = request->url().path(QUrl::FullyDecoded).mid(kFilesPath.size());
    downloads_.append(name);
    const QString path = catalog_.servedPath(name);
    if (path.isEmpty()) {
        response->setStatusCode(404);
        response->end("Not found");
        return;
    }
    // The request is the parent and so the owner. The download keeps its own copy of behaviour_,
    // so a later setBehaviour does not change one under way.
    new SimCloudDownload(request, response, path, behaviour_);
}

} // namespace kalo::pc
