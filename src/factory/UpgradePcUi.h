#pragma once

#include "comm/GlobalParams.h"
#include "factory/UpgradeStationParts.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QMutexLocker;
class QThread;
class QTimer;
class DevUpgradeTable;
struct DevUgManager;

namespace Ui {
class UpgradePcUi;
}

namespace kalo::pc {
class HttpServer;
class PackageCheck;
class SerialPortManager;
class UvcDevices;
} // namespace kalo::pc

// The factory upgrade station: upgrades every camera attached over UVC, or handed over by
// the serial thread, one table row per camera, without anyone doing more than plugging
// cameras in. It runs its own PC-side service, from which the cameras fetch the package and
// to which they report.
//
// The device list is shared with the serial thread, which asks for a camera's state through
// getDevState(); every access to it holds the global parameters' mutex.
class UpgradePcUI : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr const char* kStationVersion = "0.0.0.18@20201104";
    static constexpr int kWorkPeriodMs = 500;

    // The station on this machine's USB bus and serial ports.
    UpgradePcUI();
    explicit UpgradePcUI(UpgradeStationParts parts);
    ~UpgradePcUI() override;

    // The state of the camera with this unique id, or -1 when the station does not list it.
    // Safe to call from any thread.
    int getDevState(const QByteArray& uuid);
    void updateLocalFwInfo();
    void showFwValidity(bool valid);
    // Rows are keyed by the last 16 hexadecimal characters of a camera's unique id.
    void addOneDeviceToTable(const QString& ip, const QString& uuid, const QString& sn);
    void removeOneDeviceFromTable(const QString& uuid);
    int tableContains(const QString& uuid);

    bool isDownloading() const { return downloading_; }
    bool isUpgrading() const { return upgrading_; }
    kalo::pc::UvcDevices* registry() const { return uvc_devices_.get(); }
    kalo::pc::HttpServer* server() const { return server_; }

public slots:
    void onDevChanged(QByteArray uuid, bool flag);
    void onTimerOut();
    void onDevUpgradeProgress(kalo::pc::GlobalParams::UgProgressEnum type, const QString& uuid,
                              const QString& msg);
    void onComStateInfoUpdate(const QString& info);

private slots:
    void on_pbLocalFwUpdate_clicked();
    void on_mfFwUpdate_triggered(bool checked);
    void on_pbQuit_clicked();
    void on_mfQuit_triggered(bool checked);
    void on_mhAbout_triggered(bool checked);
    void on_rbCom_clicked(bool checked);
    void on_rbUvc_clicked(bool checked);
    void onSerialManagerFinished();

private:
    void initVar();
    void initUI();
    void initTask();
    // Called with the device list locked by `locker`.
    void startUpgrade(QMutexLocker& locker, DevUgManager* record);
    // Ages a started record; false when its period ran out and it was dropped.
    bool ageRecord(int index);
    DevUgManager* findRecord(const QString& uuid_hex) const;

    bool downloading_ = false;
    bool upgrading_ = false;
    QThread* server_thread_ = nullptr;
    kalo::pc::HttpServer* server_ = nullptr;
    std::unique_ptr<Ui::UpgradePcUi> ui_;
    std::unique_ptr<kalo::pc::UvcDevices> uvc_devices_;
    QTimer* timer_ = nullptr;
    std::vector<std::unique_ptr<DevUgManager>> dev_list_;
    std::unique_ptr<kalo::pc::SerialPortManager> serial_manager_;
    UpgradeStationParts parts_;
    std::unique_ptr<DevUpgradeTable> table_;
    // The check whose verdict the window shows, and every check still running.
    QPointer<kalo::pc::PackageCheck> fw_check_;
    QList<QPointer<kalo::pc::PackageCheck>> fw_checks_;
};
