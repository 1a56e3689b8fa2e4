/*
 * Asks the cloud server for the newest firmware that suits this camera and compares its version
 * with the camera's own. queryLatestFwInfo posts the camera's identity as JSON, waits for the
 * answer and returns a version string once every check on the answer has passed, or a null string
 * otherwise. isUpgradeNeeded turns that into a result code and a message. The object may be
 * destroyed during the wait, so what is needed afterwards is held in locals or guarded by a
 * QPointer.
 */
#include "uvc/UvcDevice.h"

#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "uvc/BlockingHttpCall.h"
#include "uvc/CameraHttpJson.h"

#include <QDebug>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>

namespace kalo::pc {

namespace {

// The cloud's package entry must describe firmware this camera can take; its version and
// status also become part of a file name later, so both must have their exact forms.
bool packageFits(const QJsonObject& query, const QJsonObject& package)
{
    // Presence is checked before the comparison because a missing key reads as an empty string,
    // and two missing values would compare equal.
    for (const char* key :
         {"product", "branch", "platform", "url", "pkgsize", "md5", "version", "status"}) {
        if (!package.contains(QLatin1String(key))) {
            return false;
        }
    }
    for (const char* key : {"product", "branch", "platform"}) {
        if (package.value(QLatin1String(key)).toString()
            != query.value(QLatin1String(key)).toString()) {
            return false;
        }
    }
    static const QRegularExpression four_numbers(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+){3}")));
    if (!four_numbers.match(package.value(QLatin1String("version")).toString()).hasMatch()) {
        return false;
    }
    const QString offered = package.value(QLatin1String("status")).toString();
    if (offered != QLatin1String("release") && offered != QLatin1String("test")
        && offered != QLatin1String("debug")) {
        return false;
    }
    // A release camera accepts release packages only, a test camera accepts release and test, and
    // any other status accepts all three.
    const QString wanted = query.value(QLatin1String("status")).toString();
    if (wanted == QLatin1String("release") && offered != QLatin1String("release")) {
        return false;
    }
    return !(wanted == QLatin1String("test") && offered == QLatin1String("debug"));
}

} // namespace

// Nothing after the wait touches a member: the camera may have been removed meanwhile.
QString UvcDevice::queryLatestFwInfo()
{
    qDebug() << "Thread =" << QThread::currentThread();
    const QString url = GlobalParams::get().fw_query_url;
    qDebug().noquote() << "url =" << url;
    if (url.isEmpty()) {
        qCritical() << "Cloud server url is not provided in config file";
        return {};
    }
    // A local copy, so the fields set below do not alter dev_info_, and packageFits can still
    // compare against it after the wait.
    QJsonObject query = dev_info_.isEmpty() ? GlobalParams::get().getProductInfo() : dev_info_;
    query[QStringLiteral("version")] = dev_version_;
    query[QStringLiteral("seqid")] = QString::fromLatin1(dev_uuid_.toHex().toUpper());
    query[QStringLiteral("latest")] = QStringLiteral("true");
    query[QStringLiteral("device_info")] = QLatin1String("");
    const QByteArray body = CameraHttpJson::compact(query);
    qDebug().noquote() << "Query body:" << body;

    BlockingHttpCall call(net_options_.cloud_connect_timeout_ms, net_options_.answer_timeout_ms);
    CameraHttpJson::addPostHeaders(call, "application/json", body);
    call.collectAnswer(kJsonAnswerBytes);
    if (!call.start(qhttp::EHTTP_POST, QUrl(url))) {
        qCritical() << "Start http client request failed";
        return {};
    }
    if (!call.wait()) {
        qWarning() << "Connecting timeout: queryLatestFwInfo failed";
        return {};
    }
    if (call.status() != 200) {
        return {};
    }
    const QJsonObject answer = CameraHttpJson::objectOf(call.body());
    if (answer.isEmpty()) {
        qCritical() << "The response is an invalid json";
        return {};
    }
    qDebug() << answer;
    // The body carries its own result code besides the HTTP status; a missing code reads as -1 and
    // fails.
    if (answer.value(QLatin1String("errorcode")).toInt(-1) != 200) {
        qDebug() << "Error reason =" << answer.value(QLatin1String("reason")).toString();
        return {};
    }
    const QJsonValue packages = answer.value(QLatin1String("packages"));
    if (!packages.isArray() || packages.toArray().size() != 1) {
        qCritical() << "response json error in key word: packages";
        return {};
    }
    const QJsonObject package = packages.toArray().first().toObject();
    if (!packageFits(query, package)) {
        qCritical() << "Firmware info error";
        return {};
    }
    // The version has matched the pattern, so it is not null, and isUpgradeNeeded can take null as
    // failure.
    return package.value(QLatin1String("version")).toString();
}

// Returns 0 for up to date, 1 for an available upgrade and 2 when nothing could be learned.
int UvcDevice::isUpgradeNeeded(QString& msg)
{
    const QPointer<UvcDevice> self(this);
    const QString latest = queryLatestFwInfo();
    // The pointer turns null if the camera was destroyed during the query, so this test must
    // precede the read of dev_version_.
    if (latest.isNull() || !self) {
        msg = tr("Cannot get latest firmware info from server!");
        return 2;
    }
    if (Util::verStrToUint(dev_version_) < Util::verStrToUint(latest)) {
        msg = tr("New firmware is available: ") + latest + tr("!");
        return 1;
    }
    msg = tr("Current firmware is up to date!");
    return 0;
}

} // namespace kalo::pc
