/*
 * Answers the camera's HTTP API and turns the requests it accepts into signals for its owner. A
 * request is collected to its end, recorded, announced through recorded() and then routed by path
 * and method to one answering method. The mutex guards the configuration and the records, which
 * other threads may touch; the camera description is const and is read without it. Each answer
 * works on a copy of the configuration, so a change made by setConfig() counts from the next
 * answer on.
 */
#include "sim/camera/SimCameraHttpApi.h"

#include "net/QHttpServer.h"
#include "sim/camera/SimLogArchive.h"

#include <QJsonDocument>
#include <QMutexLocker>

namespace kalo::pc {

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

namespace {

// The camera firmware's own names for the indices of its device information.
const char* const kProducts[] = {"Pravix_dorn_3P", "Pravix_dorn_2P", "Pravix_kivu_2P"};
const char* const kBranches[] = {"OA_E", "OA_W"};
const char* const kPlatforms[] = {"Hi3559A", "Hi3519A", "Hi3516DV300", "Hi3516CV500"};
const char* const kStatuses[] = {"release", "test", "debug"};

template<size_t N>
QString nameAt(const char* const (&table)[N], const QByteArray& info, int at)
{
    // The cast keeps bytes from 0x80 up from becoming negative indices. A position past the end of
    // info gives -1, which like an index beyond the table yields a null string: with two branches,
    // byte 1 reads "OA_W" and byte 2 reads nothing.
    const int index = at < info.size() ? static_cast<unsigned char>(info.at(at)) : -1;
    return index >= 0 && index < static_cast<int>(N) ? QString::fromLatin1(table[index])
                                                     : QString();
}

void replyJson(QHttpResponse* response, int status, const QJsonObject& body)
{
    response->setStatusCode(status);
    response->addHeader("Content-Type", "application/json");
    response->end(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Also builds the accepting answers, with code 200 and "ok". The code goes out as a JSON number,
// whereas "/run_shell_script" refuses with the string "400".
QJsonObject refusal(int code, const char* reason)
{
    return {{"errorcode", code}, {"reason", QLatin1String(reason)}};
}

// A body that is not a JSON object gives an empty object, so its fields read as missing and the
// callers' own checks refuse the request.
QJsonObject bodyObject(const SimHttpRecord& record)
{
    return QJsonDocument::fromJson(record.body).object();
}

} // namespace

SimCameraHttpApi::SimCameraHttpApi(const SimCameraConfig& camera, QObject* parent)
    : QObject(parent)
    , camera_(camera)
    , server_(new qhttp::server::QHttpServer(this))
{
}

SimCameraHttpApi::~SimCameraHttpApi() = default;

bool SimCameraHttpApi::listen(const QHostAddress& address, quint16 port)
{
    return server_->listen(address, port, [this](QHttpRequest* request, QHttpResponse* response) {
        handle(request, response);
    });
}

quint16 SimCameraHttpApi::serverPort() const
{
    return server_->serverPort();
}

void SimCameraHttpApi::setConfig(const SimCameraNetConfig& config)
{
    // The port the server listens on is not touched: device_port is read here only for the text of
    // the log.
    QMutexLocker lock(&mutex_);
    config_ = config;
}

SimCameraNetConfig SimCameraHttpApi::config() const
{
    QMutexLocker lock(&mutex_);
    return config_;
}

QList<SimHttpRecord> SimCameraHttpApi::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

QJsonObject SimCameraHttpApi::identity() const
{
    return identityOf(camera_);
}

QJsonObject SimCameraHttpApi::identityOf(const SimCameraConfig& camera)
{
    const QByteArray& info = camera.device_info;
    const uint32_t v = camera.version;
    return {
        {"errorcode", 200},
        {"product", nameAt(kProducts, info, 0)},
        {"branch", nameAt(kBranches, info, 1)},
        {"platform", nameAt(kPlatforms, info, 2)},
        {"status", nameAt(kStatuses, info, 3)},
        {"version", QStringLiteral("%1.%2.%3.%4")
                        .arg((v >> 24) & 0xFF)
                        .arg((v >> 16) & 0xFF)
                        .arg((v >> 8) & 0xFF)
                        .arg(v & 0xFF)},
        {"seqid", QString::fromLatin1(camera.unique_id.toHex().toUpper())},
        {"devsn", QString::fromLatin1(camera.serial_number)},
    };
}

void SimCameraHttpApi::handle(QHttpRequest* request, QHttpResponse* response)
{
    // Collecting has to be switched on before the body comes in, or collectedData() would have
    // nothing to give at the end.
    request->collectData(kMaxBodyBytes);
    connect(request, &QHttpRequest::end, this, [this, request, response] {
        SimHttpRecord record;
        record.method = request->methodString();
        record.path = request->url().path();
        record.headers = request->headers();
        record.body = request->collectedData();
        {
            // The lock ends with this block, because a slot connected directly to recorded() may
            // call requests() or config(), which take the same non-recursive mutex.
            QMutexLocker lock(&mutex_);
            requests_.append(record);
        }
        // Raised before the answer is chosen, so requests that get silence, a canned body or a 404
        // are recorded too.
        emit recorded(record);
        answer(record, response);
    });
}

void SimCameraHttpApi::answer(const SimHttpRecord& record, QHttpResponse* response)
{
    const SimCameraNetConfig config = this->config();
    // The response is never ended, which leaves the client waiting until it gives up. A path that
    // is also in raw_answers stays silent, as this check comes first.
    if (config.silent_paths.contains(record.path)) {
        return;
    }
    // A canned body replaces the whole handling of the path, so no signal follows: a canned
    // "/change_ip" does not move the camera.
    if (config.raw_answers.contains(record.path)) {
        response->addHeader("Content-Type", "application/json");
        response->end(config.raw_answers.value(record.path));
        return;
    }
    const bool post = record.method == QLatin1String("POST");
    if (post && record.path == QLatin1String("/query_device_info")) {
        replyJson(response, 200, identity());
    } else if (post && record.path == QLatin1String("/change_ip")) {
        answerChangeIp(record, response);
    } else if (post && record.path == QLatin1String("/start_upgrade")) {
        answerStartUpgrade(record, response);
    } else if (record.method == QLatin1String("GET")
               && record.path == QLatin1String("/download_log")) {
        answerDownloadLog(response);
    } else if (post && record.path == QLatin1String("/run_shell_script")) {
        answerRunShellScript(record, response);
    } else {
        // A known path with the wrong method ends here as well, such as a GET of
        // "/query_device_info".
        replyJson(response, 404, refusal(404, "no such function"));
    }
}

// The camera moves only to an address it can serve: x.x.x.10 beside the PC's x.x.x.20.
void SimCameraHttpApi::answerChangeIp(const SimHttpRecord& record, QHttpResponse* response)
{
    const QString ip = bodyObject(record).value("device_ip").toString();
    const QHostAddress address(ip);
    // A missing device_ip reads as an empty string, which is no IPv4 address and is refused. The
    // dot belongs to the suffix: x.x.x.10 passes, x.x.x.110 does not.
    if (address.protocol() != QAbstractSocket::IPv4Protocol || !ip.endsWith(QLatin1String(".10"))) {
        replyJson(response, 400, refusal(400, "bad device_ip"));
        return;
    }
    replyJson(response, 200, refusal(200, "ok"));
    emit changeIpRequested(address.toString());
}

void SimCameraHttpApi::answerStartUpgrade(const SimHttpRecord& record, QHttpResponse* response)
{
    const QJsonObject body = bodyObject(record);
    const QJsonValue port = body.value("server_port");
    SimUpgradeRequest request;
    request.server_ip = body.value("server_ip").toString();
    // The cast may wrap, 70000 becoming 4464, but the check below looks at the uncast number and
    // refuses it before the request is used.
    request.server_port = static_cast<uint16_t>(port.toInt());
    // The mode is passed on unchecked, 0 when missing. by_frame keeps its default of false, which
    // marks the request as one made over HTTP.
    request.server_mode = body.value("server_mode").toInt();
    if (QHostAddress(request.server_ip).protocol() != QAbstractSocket::IPv4Protocol
        || !port.isDouble() || port.toInt() <= 0 || port.toInt() > 65535) {
        replyJson(response, 400, refusal(400, "bad server address"));
        return;
    }
    replyJson(response, 200, refusal(200, "ok"));
    emit upgradeRequested(request);
}

void SimCameraHttpApi::answerDownloadLog(QHttpResponse* response)
{
    const SimCameraNetConfig config = this->config();
    const QByteArray text = "camera " + camera_.serial_number + " booted\n"
                            + "network personality up on port "
                            + QByteArray::number(config.device_port) + "\n";
    const QByteArray archive = SimLogArchive::build({
        {QStringLiteral("log/camera.log"), text},
        {QStringLiteral("log/trace.bin"), SimLogArchive::noise(config.log_trace_bytes)},
    });
    response->setStatusCode(config.log_status);
    response->addHeader("Content-Type", "application/octet-stream");
    if (config.send_file_name) {
        response->addHeader("file-name", config.log_file_name);
    }
    if (!config.log_chunked) {
        response->end(archive);
        return;
    }
    constexpr int kPiece = 64 * 1024;
    // mid() cuts the last piece short: an archive of 150000 bytes goes out as 65536, 65536 and
    // 18928.
    for (int at = 0; at < archive.size(); at += kPiece) {
        response->write(archive.mid(at, kPiece));
    }
    response->end();
}

void SimCameraHttpApi::answerRunShellScript(const SimHttpRecord& record, QHttpResponse* response)
{
    // The body is compared as raw bytes, not as JSON, so even a trailing newline makes it an
    // unknown script.
    if (record.body != "reboot") {
        replyJson(response, 400, {{"errorcode", "400"}, {"reason", "unknown script"}});
        return;
    }
    // The configured errorcode only changes what the PC reads; the reboot is requested whatever it
    // says.
    replyJson(response, 200, {{"errorcode", config().reboot_errorcode}, {"reason", "ok"}});
    emit rebootRequested();
}

} // namespace kalo::pc
