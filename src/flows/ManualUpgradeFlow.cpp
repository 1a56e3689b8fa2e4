#include "flows/ManualUpgradeFlow.h"

#include "flows/FlowsLog.h"
#include "package/FirmwareManager.h"
#include "package/PackageImport.h"
#include "package/PackageIo.h"
#include "package/PackageName.h"
#include "package/PackageStore.h"
#include "uvc/UvcDevice.h"

#include <QCoreApplication>
#include <QDebug>

namespace kalo::pc {

ManualUpgradeFlow::ManualUpgradeFlow(QObject* parent)
    : QObject(parent)
{
    connect(&request_, &UpgradeRequest::progress, &judge_, &UpgradeJudge::judge);
    connect(&judge_, &UpgradeJudge::progress, this, &ManualUpgradeFlow::upgradeProgress);
    connect(&judge_, &UpgradeJudge::readingBack, this, &ManualUpgradeFlow::readingBack);
}

ManualUpgradeFlow::~ManualUpgradeFlow()
{
    cancel();
}

void ManualUpgradeFlow::check(const QString& path, const QJsonObject& product_info)
{
    cancel();
    request_.cancel();
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    product_info_ = product_info;
    import_ = std::make_unique<PackageImport>(
        path, PackageStore(PackageStore::applicationDir()).filePath(name), product_info);
    connect(import_.get(), &PackageImport::checked, this, &ManualUpgradeFlow::checked);
    import_->start();
}

void ManualUpgradeFlow::cancel()
{
    if (!import_) {
        return;
    }
    disconnect(import_.get(), nullptr, this, nullptr);
    import_->requestInterruption();
    if (!import_->wait(PackageImport::kStopMs)) {
        // Deleting a running thread aborts; it goes once it has finished instead.
        PackageImport* left = import_.release();
        connect(left, &QThread::finished, left, &QObject::deleteLater);
        return;
    }
    import_.reset();
}

void ManualUpgradeFlow::refuse(const char* title, const char* text)
{
    cancel();
    emit refused(QCoreApplication::translate("ForMoreUi", title),
                 QCoreApplication::translate("ForMoreUi", text));
}

bool ManualUpgradeFlow::install(UvcDevice* dev, CameraWorker* worker)
{
    if (!import_ || !import_->isValid()) {
        refuse(
            QT_TRANSLATE_NOOP("ForMoreUi", "Firmware Invalid"),
            QT_TRANSLATE_NOOP("ForMoreUi", "Please select valid firmware package and try again!"));
        return false;
    }
    if (!dev || !worker) {
        refuse(QT_TRANSLATE_NOOP("ForMoreUi", "No Device Connected"),
               QT_TRANSLATE_NOOP("ForMoreUi", "Please insert device first and try again!"));
        return false;
    }
    const QString target = import_->target();
    const QString version = PackageName::parse(target.mid(target.lastIndexOf(QLatin1Char('/')) + 1),
                                               PackageName::prefixOf(product_info_))
                                .version();
    store();
    cancel();
    judge_.begin(*dev, version);
    // The camera's answer changes nothing here: its reports, or their absence, tell.
    return request_.start(dev, worker, [](UvcDevice& camera) { return camera.reqDevUpgrade(); });
}

// Emptying the store first would delete a package the user picked from the store itself,
// and then there would be nothing left to move in; such a package stays where it is.
void ManualUpgradeFlow::store()
{
    const QString target = import_->target();
    if (import_->isInStore()) {
        FirmwareManager::get().deleteAllFirmwareExcept(target.mid(target.lastIndexOf('/') + 1));
        return;
    }
    FirmwareManager::get().deleteAllFirmware();
    // A failed copy was logged where it failed; the camera then finds no package to take.
    if (!import_->stagedPath().isEmpty()) {
        PackageIo::replaceFile(import_->stagedPath(), target);
    }
}

} // namespace kalo::pc
