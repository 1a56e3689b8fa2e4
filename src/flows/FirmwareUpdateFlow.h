#pragma once

#include "comm/GlobalParams.h"
#include "download/PkgDownloader.h"
#include "flows/PackageDownload.h"
#include "flows/UpgradeJudge.h"
#include "flows/UpgradeRequest.h"

#include <QObject>
#include <QString>

namespace kalo::pc {

class CameraWorker;
class UvcDevice;
class UvcDevices;

// A camera's firmware from the cloud: the latest package of the selected product downloaded
// into the firmware store (where the PC-side service derives and serves the camera's own
// package), then the camera told to fetch it, then its reports while it upgrades. The two
// steps are started one after the other, since the user sees the download to its end first.
class FirmwareUpdateFlow : public QObject
{
    Q_OBJECT
public:
    // Each attempt may wait for the camera.
    static constexpr int kUpgradeRequests = 5;

    explicit FirmwareUpdateFlow(QObject* parent = nullptr);

    // Where the upgraded camera comes back, for the version it then runs.
    void setRegistry(UvcDevices* registry) { judge_.setRegistry(registry); }
    void setUpgradeTimeoutMs(int ms) { judge_.setTimeoutMs(ms); }

    // The newest package for this product, into the store beside the executable.
    bool startDownload(const QJsonObject& product_info);
    void stopDownload() { download_.stop(); }
    bool isDownloading() const { return download_.isRunning(); }

    // Tells the camera, on its worker, to upgrade from the service to the package downloaded
    // last; answered by notified() or notifyFailed(), then by its reports, whose success
    // comes once the camera is back with that package's version.
    void requestUpgrade(UvcDevice* dev, CameraWorker* worker);
    void cancel();

signals:
    void downloadReport(kalo::pc::PkgDownloader::InfoType type, int value, const QString& info);
    void notified();
    void notifyFailed(const QString& title, const QString& text);
    void upgradeProgress(kalo::pc::GlobalParams::UgProgressEnum type, const QString& uuid,
                         const QString& msg);
    void readingBack(const QString& uuid);

private:
    void failNotify();

    PackageDownload download_;
    UpgradeRequest request_;
    UpgradeJudge judge_;
    QJsonObject product_info_;
};

} // namespace kalo::pc
