/*
 * Asks the cloud for the newest firmware of one camera and compares it with the version the camera
 * runs. The constructor copies the address, identity and time-outs, and the queries read only
 * those copies, so the device object is needed just while constructing. isUpgradeNeeded() calls
 * latestVersion(), which posts a JSON body and blocks the calling thread; a failure on the way
 * comes back as a null string, which becomes result 2.
 */
#include "uvc/FirmwareQuery.h"

#include "comm/CloudAnswer.h"
#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "uvc/BlockingHttpCall.h"
#include "uvc/CameraHttpJson.h"
#include "uvc/UvcDevice.h"
#include "uvc/UvcLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

namespace kalo::pc {

// A camera without product info of its own is asked about with the globally configured info
// instead.
FirmwareQuery::FirmwareQuery(const UvcDevice& dev)
    : url_(GlobalParams::get().fw_query_url)
    , info_(dev.dev_info_.isEmpty() ? GlobalParams::get().getProductInfo() : dev.dev_info_)
    , version_(dev.dev_version_)
    , uuid_(dev.dev_uuid_)
    , connect_timeout_ms_(dev.netOptions().cloud_connect_timeout_ms)
    , answer_timeout_ms_(dev.netOptions().answer_timeout_ms)
{
}

QString FirmwareQuery::latestVersion() const
{
    qCDebug(lcUvc) << "Thread =" << QThread::currentThread();
    qCDebug(lcUvc).noquote() << "url =" << url_;
    if (url_.isEmpty()) {
        qCCritical(lcUvc) << "Cloud server url is not provided in config file";
        return {};
    }
    // The keys set below go into a copy and replace entries of the same name, so info_ stays as it
    // was for the next query.
    QJsonObject query = info_;
    query[QStringLiteral("version")] = version_;
    query[QStringLiteral("seqid")] = QString::fromLatin1(uuid_.toHex().toUpper());
    query[QStringLiteral("latest")] = QStringLiteral("true");
    query[QStringLiteral("device_info")] = QLatin1String("");
    const QByteArray body = CameraHttpJson::compact(query);
    qCDebug(lcUvc).noquote() << "Query body:" << body;

    BlockingHttpCall call(connect_timeout_ms_, answer_timeout_ms_);
    CameraHttpJson::addPostHeaders(call, "application/json", body);
    call.collectAnswer(UvcDevice::kJsonAnswerBytes);
    if (!call.start(qhttp::EHTTP_POST, QUrl(url_))) {
        qCCritical(lcUvc) << "Start http client request failed";
        return {};
    }
    if (!call.wait()) {
        qCWarning(lcUvc) << "Connecting timeout: queryLatestFwInfo failed";
        return {};
    }
    if (call.status() != 200) {
        return {};
    }
    QJsonObject package;
    if (!CloudAnswer::accept(call.body(), query, package, QtDebugMsg)) {
        return {};
    }
    // A missing or non-string version converts to a null string, which isUpgradeNeeded() treats
    // like a failed query.
    return package.value(QLatin1String("version")).toString();
}

// The sentences keep the camera's translation context, where the translations have them.
int FirmwareQuery::isUpgradeNeeded(QString& msg) const
{
    const QString latest = latestVersion();
    if (latest.isNull()) {
        msg = QCoreApplication::translate("kalo::pc::UvcDevice",
                                          "Cannot get latest firmware info from server!");
        return 2;
    }
    // Compared as numbers, because as text 1.10 would sort before 1.9. An equal or older cloud
    // version counts as up to date.
    if (Util::verStrToUint(version_) < Util::verStrToUint(latest)) {
        msg = QCoreApplication::translate("kalo::pc::UvcDevice", "New firmware is available: ")
              + latest + QCoreApplication::translate("kalo::pc::UvcDevice", "!");
        return 1;
    }
    msg = QCoreApplication::translate("kalo::pc::UvcDevice", "Current firmware is up to date!");
    return 0;
}

} // namespace kalo::pc
