#include "HttpServerReqHandler.h"

#include "HttpServiceConfig.h"
#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "httpserver/HttpServerLog.h"
#include "net/QHttpServerRequest.h"
#include "net/QHttpServerResponse.h"
#include "package/FileDigestCache.h"
#include "package/PackageName.h"
#include "package/PackageStore.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace kalo::pc {

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

namespace {

const QByteArray kJsonUtf8 = "application/json; charset=utf-8";
const QString kNoFirmware = QStringLiteral("There is no corresponding firmware in local: ");

class QueryItems
{
public:
    explicit QueryItems(const QHttpRequest* request)
        : query_(request->url())
    {
    }
    QString operator()(const char* key) const
    {
        // Decoding comes first, so an escaped slash such as %2F is already a real slash when the
        // name parts are checked. A missing key gives an empty string.
        return query_.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    }

private:
    QUrlQuery query_;
};

// What a download or a query names: the camera, the build it runs, and what it asks for.
struct CameraAsk
{
    explicit CameraAsk(const QHttpRequest* request)
    {
        const QueryItems item(request);
        cmd = item("cmd");
        product = item("product");
        branch = item("branch");
        platform = item("platform");
        status = item("status");
        version = item("version");
    }
    // How the names of the camera's packages begin.
    QString namePrefix() const { return PackageName::prefix(product, branch, platform); }

    QString cmd;
    QString product;
    QString branch;
    QString platform;
    QString status;
    QString version;
};

void answerText(QHttpResponse* response, const QString& text)
{
    const QByteArray body = text.toUtf8();
    // The length counts UTF-8 bytes, not characters; the two differ as soon as a path or request
    // item in the text holds a non-ASCII letter.
    response->addHeader("content-length", qint64(body.size()));
    response->end(body);
}

void answerJson(QHttpResponse* response, const QJsonObject& object)
{
    response->end(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// The code belongs to the JSON body and is independent of the HTTP status: getServiceQuery() sends
// a 500 here under status 200.
QJsonObject errorAnswer(int code, const QString& reason)
{
    return QJsonObject{{"errorcode", code}, {"reason", reason}};
}

// Cached: the whole package is read only when it is new or has changed since.
QString md5Hex(const QString& path)
{
    return QString::fromLatin1(FileDigestCache::get().md5(path).toHex());
}

} // namespace

void HttpServerReqHandler::getServiceDownload(QHttpRequest* request, QHttpResponse* response,
                                              const HttpServiceConfig& config)
{
    const CameraAsk ask(request);
    response->setStatusCode(200);
    response->addHeader("Content-Type", "application/octet-stream");

    const PackageStore store(config.firmware_dir);
    const QString name = PackageName::fileName(ask.namePrefix(), ask.version, ask.status);
    qCDebug(lcHttpServer).noquote() << store.filePath(name);
    for (const QString& part : {ask.product, ask.branch, ask.platform, ask.status, ask.version}) {
        if (!PackageStore::isSafeNamePart(part)) {
            answerText(response, kNoFirmware + name);
            return;
        }
    }

    const PackageStore::DownloadChoice choice
        = store.chooseForDownload(ask.namePrefix(), ask.version, ask.status);
    if (!choice.found) {
        answerText(response, kNoFirmware + choice.last_tried);
        return;
    }

    QString path = store.filePath(choice.name);
    if (ask.cmd.toInt() == 2) {
        const QString companion = store.filePath(PackageName::companionOf(choice.name));
        switch (store.ensureCompanion(choice.name, config.params->getProductInfo())) {
        case PackageStore::SourceInvalid:
            answerText(response, "Local firmware is invalid: " + path);
            return;
        case PackageStore::GenerateFailed:
            answerText(response, "Generate firmware failed: " + companion);
            return;
        case PackageStore::Present:
        case PackageStore::Derived:
            break;
        }
        path = companion;
    }

    auto* file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        qCCritical(lcHttpServer).noquote() << "Open file failed:" << path;
        delete file;
        answerText(response, "Open file failed: " + path);
        return;
    }
    // Sent as the socket drains, so a package costs a few hundred kilobytes of memory
    // whatever its size; on a plain TCP connection the kernel moves it from the page cache
    // without copying it through this process.
    response->addHeader("content-length", file->size());
    response->streamBody(file);
}

void HttpServerReqHandler::getServiceQuery(QHttpRequest* request, QHttpResponse* response,
                                           const HttpServiceConfig& config)
{
    const CameraAsk ask(request);
    const PackageStore store(config.firmware_dir);
    const PackageName latest = store.newest(ask.namePrefix(), ask.status);
    response->setStatusCode(200);
    response->addHeader("Content-Type", kJsonUtf8);
    if (latest.versionNumber() == 0) {
        answerJson(response,
                   errorAnswer(500, "Cannot find firmware in local, please download first"));
        return;
    }

    const int command = ask.cmd.toInt();
    QString name = latest.name();
    if (command == 2) {
        name = latest.companion();
        switch (store.ensureCompanion(latest.name(), config.params->getProductInfo())) {
        case PackageStore::SourceInvalid:
            answerJson(response,
                       errorAnswer(500, "Local firmware is invalid, please download again"));
            return;
        case PackageStore::GenerateFailed:
            answerJson(response,
                       errorAnswer(500, "Generate firmware failed: " + store.filePath(name)));
            return;
        case PackageStore::Present:
        case PackageStore::Derived:
            break;
        }
    } else if (command != 1) {
        qCWarning(lcHttpServer) << "Unknown cmd =" << command;
        answerJson(response, errorAnswer(404, "Unknown cmd"));
        return;
    }

    const QString path = store.filePath(name);
    QJsonObject answer = errorAnswer(200, "OK");
    answer.insert("product", ask.product);
    answer.insert("branch", ask.branch);
    answer.insert("platform", ask.platform);
    answer.insert("url", "");
    answer.insert("pkgsize", QFileInfo(path).size());
    answer.insert("md5", md5Hex(path));
    answer.insert("version", Util::verUintToStr(latest.versionNumber()));
    // From the name's status field, not the whole path: a directory called "test" must not
    // make every package look like a test build.
    answer.insert("status", latest.status());
    answerJson(response, answer);
}

void HttpServerReqHandler::getServiceCommon(QHttpRequest* request, QHttpResponse* response,
                                            const HttpServiceConfig& config)
{
    const QueryItems item(request);
    const int cmd = item("cmd").toInt();
    response->addHeader("Content-Type", kJsonUtf8);
    if (cmd == 1) {
        response->setStatusCode(200);
        answerJson(response, errorAnswer(200, "OK"));
        return;
    }
    if (cmd == 2) {
        const int state = item("state").toInt();
        // Only states 0, 1 and 2 can lower this. State 0 gives 0, states 1 and 2 give 0 when
        // fallback_enable is set and 1 otherwise, and a state of 5 stays at 1. A missing or
        // non-numeric state converts to 0 and so gives 0.
        int upgrade = 1;
        if (state == 0)
            upgrade = 0;
        else if (state == 1 || state == 2)
            upgrade = config.params->fallback_enable ? 0 : 1;
        QJsonObject answer = errorAnswer(200, "OK");
        answer.insert("upgrade", upgrade);
        response->setStatusCode(200);
        answerJson(response, answer);
        return;
    }
    // Reached for a missing cmd as well, since it converts to 0. Here the HTTP status itself
    // carries the error and the body is an empty object.
    response->setStatusCode(404);
    answerJson(response, QJsonObject());
}

void HttpServerReqHandler::postServiceRespTask(QHttpRequest* request, QHttpResponse* response,
                                               const HttpServiceConfig& config)
{
    response->setStatusCode(200);
    response->addHeader("Content-Type", "application/json");
    const QJsonObject body = QJsonDocument::fromJson(request->collectedData()).object();
    if (body.value("cmd").toString() != "UpgradeProgress") {
        answerJson(response, errorAnswer(401, "Unknown cmd"));
        return;
    }
    // A kind this application does not know is taken like the others: a camera with newer
    // firmware would read a refusal as a failed upgrade. The windows ignore what they do not
    // know, which includes a kind that is no integer at all (passed on as -1).
    const int type = body.value("type").toInt(-1);
    if (!body.contains("type") || !body.contains("uuid") || !body.contains("msg")) {
        answerJson(response, errorAnswer(301, "Param error"));
        return;
    }
    emit config.params->devUpgradeProgress(static_cast<GlobalParams::UgProgressEnum>(type),
                                           body.value("uuid").toString(),
                                           body.value("msg").toString());
    answerJson(response, errorAnswer(200, "OK"));
}

} // namespace kalo::pc
