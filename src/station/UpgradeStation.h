#pragma once

#include "comm/GlobalParams.h"
#include "download/PkgDownloader.h"
#include "flows/UpgradeReadback.h"
#include "station/BatchReport.h"
#include "station/StationPackage.h"
#include "station/StationRow.h"
#include "station/UpgradeStationParts.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QTimer;

namespace kalo::pc {

struct DevUgManager;
class HttpServer;
class HttpServiceThread;
class PackageCheck;
class SerialPortManager;
class UvcDevice;
class UvcDevices;

// The factory upgrade station without its window: upgrades every camera attached over UVC,
// or handed over by the serial thread, without anyone doing more than plugging cameras in.
// It runs its own PC-side service, from which the cameras fetch the package and to which
// they report, keeps one record per camera aged by a work timer, and tells its window what
// to show through signals. Lives on the GUI thread; every call to a camera runs on that
// camera's worker, so the station asks all its cameras at once and never waits for one.
//
// The device list is shared with the serial thread, which asks for a camera's state through
// getDevState(); every access to it holds the global parameters' mutex.
class UpgradeStation : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWorkPeriodMs = 500;

    explicit UpgradeStation(UpgradeStationParts parts, QObject* parent = nullptr);
    ~UpgradeStation() override;

    UpgradeStation(const UpgradeStation&) = delete;
    UpgradeStation& operator=(const UpgradeStation&) = delete;

    // Starts the serial thread, the service and the work timer, and reads the local store;
    // connect to the signals first.
    void start();

    // The state of the camera with this unique id, or -1 when the station does not list it.
    // Safe to call from any thread.
    int getDevState(const QByteArray& uuid);

    // Reads the local store again: packageChanged() at once, packageChecked() once the
    // package has been verified beside the GUI thread.
    void updateLocalFwInfo();
    const StationPackage& package() const { return package_; }

    // Starts fetching the newest package from the cloud, reported by downloadInfo(); false,
    // and nothing started, while cameras are upgrading. No camera is started from the moment
    // the package is known until endDownload().
    bool startDownload();
    // Ends the download however it stands.
    void endDownload();

    // The serial method runs the serial thread; the UVC method winds it down.
    void useSerialMethod(bool serial);

    // A row as the table shows a camera just listed.
    static StationRow connectedRow(const QString& ip, const QString& key, const QString& sn);

    bool isDownloading() const { return downloading_; }
    bool isUpgrading() const { return upgrading_; }
    UvcDevices* registry() const { return uvc_devices_.get(); }
    HttpServer* server() const;

signals:
    void rowAdded(const kalo::pc::StationRow& row);
    void rowChanged(const kalo::pc::StationRow& row);
    void rowRemoved(const QString& key);
    void packageChanged(const kalo::pc::StationPackage& package);
    void packageChecked(bool valid);
    // What the cloud download reports, as PkgDownloader::notifyInfo.
    void downloadInfo(kalo::pc::PkgDownloader::InfoType type, int value, const QString& info);
    // The report of a batch whose last camera ended, written into the log directory.
    void batchReported(const QString& path);

private:
    void onDevChanged(const QByteArray& uuid, bool flag);
    void onTimerOut();
    void onDevUpgradeProgress(GlobalParams::UgProgressEnum type, const QString& uuid,
                              const QString& msg);
    void onDownloadInfo(PkgDownloader::InfoType type, int value, const QString& info);
    void onSerialManagerFinished();
    void onUpgradeAnswer(const QByteArray& uuid, int attempt, int ret);
    // The camera that reported success came back, or did not in time.
    void onReadback(const QByteArray& uuid, UpgradeReadback::Outcome outcome,
                    const QString& reported, const QString& expected);
    // A finished camera announced again; called with the device list locked.
    void holdReturned(DevUgManager* record, UvcDevice* dev);
    // Ends the record's attempt as failed; called with the device list locked.
    void endFailed(DevUgManager* record, const QString& log);
    void recordHistory(DevUgManager& record, const QString& failure);
    // Writes the batch's report once its last camera ended.
    void reportEndedBatch();

    // Called with the device list locked.
    void startUpgrade(DevUgManager* record);
    // Ages a started record; false when its period ran out and it was dropped.
    bool ageRecord(size_t index);
    DevUgManager* findRecord(const QString& uuid_hex) const;
    DevUgManager* findRecord(const QByteArray& uuid) const;
    // Asks the camera on its worker to go back to its address; false when it has none.
    bool readdress(UvcDevice* dev);

    UpgradeStationParts parts_;
    bool downloading_ = false;
    bool upgrading_ = false;
    std::unique_ptr<UvcDevices> uvc_devices_;
    std::unique_ptr<UpgradeReadback> readback_;
    std::unique_ptr<HttpServiceThread> service_;
    QTimer* timer_ = nullptr;
    std::vector<std::unique_ptr<DevUgManager>> dev_list_;
    std::unique_ptr<SerialPortManager> serial_manager_;
    std::unique_ptr<PkgDownloader> downloader_;
    StationPackage package_;
    // Under the device list's lock, as the records it follows.
    BatchReport batch_;
    // The check whose verdict the window shows, and every check still running.
    QPointer<PackageCheck> fw_check_;
    QList<QPointer<PackageCheck>> fw_checks_;
};

} // namespace kalo::pc
