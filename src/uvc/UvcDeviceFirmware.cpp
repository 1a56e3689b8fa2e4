#include "uvc/UvcDevice.h"

#include "comm/CloudAnswer.h"
#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "uvc/BlockingHttpCall.h"
#include "uvc/CameraHttpJson.h"
#include "uvc/UvcLog.h"

#include <QDebug>
#include <QPointer>

namespace kalo::pc {

// Nothing after the wait touches a member: the camera may have been removed meanwhile.
QString UvcDevice::queryLatestFwInfo()
{
    qCDebug(lcUvc) << "Thread =" << QThread::currentThread();
    const QString url = GlobalParams::get().fw_query_url;
    qCDebug(lcUvc).noquote() << "url =" << url;
    if (url.isEmpty()) {
        qCCritical(lcUvc) << "Cloud server url is not provided in config file";
        return {};
    }
    QJsonObject query = dev_info_.isEmpty() ? GlobalParams::get().getProductInfo() : dev_info_;
    query[QStringLiteral("version")] = dev_version_;
    query[QStringLiteral("seqid")] = QString::fromLatin1(dev_uuid_.toHex().toUpper());
    query[QStringLiteral("latest")] = QStringLiteral("true");
    query[QStringLiteral("device_info")] = QLatin1String("");
    const QByteArray body = CameraHttpJson::compact(query);
    qCDebug(lcUvc).noquote() << "Query body:" << body;

    BlockingHttpCall call(net_options_.cloud_connect_timeout_ms, net_options_.answer_timeout_ms);
    CameraHttpJson::addPostHeaders(call, "application/json", body);
    call.collectAnswer(kJsonAnswerBytes);
    if (!call.start(qhttp::EHTTP_POST, QUrl(url))) {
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
