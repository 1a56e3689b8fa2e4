/*
 * Takes a camera through a cloud firmware update by linking a download, a request on the camera's
 * worker and a judge of its reports. Progress from the request passes through the judge before it
 * leaves as upgradeProgress(). The product given to startDownload() is kept, because
 * requestUpgrade() needs it to read the version out of the package's file name.
 */
#include "flows/FirmwareUpdateFlow.h"

#include "flows/FlowsLog.h"
#include "package/PackageName.h"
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
    connect(&request_, &UpgradeRequest::progress, &judge_, &UpgradeJudge::judge);
    connect(&judge_, &UpgradeJudge::progress, this, &FirmwareUpdateFlow::upgradeProgress);
    connect(&judge_, &UpgradeJudge::readingBack, this, &FirmwareUpdateFlow::readingBack);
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
    product_info_ = product_info;
    return download_.start(product_info, PackageStore(PackageStore::applicationDir()).path());
}

void FirmwareUpdateFlow::requestUpgrade(UvcDevice* dev, CameraWorker* worker)
{
    if (dev != nullptr) {
        const QString path = download_.packagePath();
        // The file name is what follows the last slash; without one, lastIndexOf() gives -1 and
        // mid(0) takes the whole path.
        const PackageName package = PackageName::parse(
            path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), PackageName::prefixOf(product_info_));
        // Before the request starts, so that its first progress already meets a judge that knows
        // the expected version.
        judge_.begin(*dev, package.version());
    }
    const bool started = request_.start(dev, worker, [](UvcDevice& camera) {
        qCInfo(lcFlows) << "Start to get device uuid" << camera.getDevUuid().toHex().toUpper();
        int ret = -1;
        // Repeats until the camera answers 0, at most five times. A stop ends the loop between
        // attempts, and one that comes before the first leaves ret at -1, a failure.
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
    const QString text = QCoreApplication::translate(
        "SystemSettingUi", "Notify device upgrade failed, please try again later!");
    // Ahead of the signal: a slot that requests a new upgrade straight away would otherwise have
    // its fresh judgement abandoned.
    judge_.abandon(text);
    emit notifyFailed(QCoreApplication::translate("SystemSettingUi", "Upgrade Notify Failed"),
                      text);
}

} // namespace kalo::pc
