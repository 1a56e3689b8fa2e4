#include "flows/FirmwareUpdateFlow.h"

#include "flows/FlowsLog.h"
#include "package/PackageStore.h"
#include "uvc/StoppableWait.h"
#include "uvc/UvcDevice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

namespace kalo::pc {

FirmwareUpdateFlow::FirmwareUpdateFlow(QObject* parent)
    : QObject(parent)
{
    connect(&download_, &PackageDownload::report, this, &FirmwareUpdateFlow::downloadReport);
    connect(&request_, &UpgradeRequest::progress, this, &FirmwareUpdateFlow::upgradeProgress);
    connect(&request_, &UpgradeRequest::answered, this, [this](bool accepted) {
        if (accepted) {
            emit notified();
        } else {
            failNotify();
        }
    });
}

bool FirmwareUpdateFlow::startDownload(const QJsonObject& product_info)
{
    qCInfo(lcFlows) << "Start to download firmware and upgrade";
    return download_.start(product_info, PackageStore(PackageStore::applicationDir()).path());
}

void FirmwareUpdateFlow::requestUpgrade(UvcDevice* dev, CameraWorker* worker)
{
    const bool started = request_.start(dev, worker, [](UvcDevice& camera) {
        qCInfo(lcFlows) << "Start to get device uuid" << camera.getDevUuid().toHex().toUpper();
        int ret = -1;
        for (int i = 0; i < kUpgradeRequests && ret != 0 && !StoppableWait::stopRequested(); ++i) {
            ret = camera.reqDevUpgrade();
        }
        qCInfo(lcFlows) << "Require dev to upgrade, ret_val =" << ret;
        return ret;
    });
    if (!started) {
        // Answered like any other outcome, after the caller has returned.
        QMetaObject::invokeMethod(this, &FirmwareUpdateFlow::failNotify, Qt::QueuedConnection);
    }
}

void FirmwareUpdateFlow::cancel()
{
    request_.cancel();
    download_.stop();
}

void FirmwareUpdateFlow::failNotify()
{
    emit notifyFailed(
        QCoreApplication::translate("SystemSettingUi", "Upgrade Notify Failed"),
        QCoreApplication::translate("SystemSettingUi",
                                    "Notify device upgrade failed, please try again later!"));
}

} // namespace kalo::pc
