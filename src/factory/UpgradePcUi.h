#pragma once

#include "comm/InterfaceTranslator.h"
#include "platform/FolderOpener.h"
#include "station/StationPackage.h"
#include "station/StationRow.h"
#include "station/UpgradeStation.h"
#include "station/UpgradeStationParts.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <memory>

class DevUpgradeTable;
class QPushButton;

namespace Ui {
class UpgradePcUi;
}

namespace kalo::pc {
class HttpServer;
class UvcDevices;
} // namespace kalo::pc

// The factory upgrade station's window: one table row per camera, the local package, the
// method buttons, the download dialog and the About box. What it shows comes from its
// UpgradeStation, which does the upgrading.
class UpgradePcUI : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr const char* kStationVersion = "0.0.0.18@20201104";
    static constexpr int kWorkPeriodMs = kalo::pc::UpgradeStation::kWorkPeriodMs;

    // The station on this machine's USB bus and serial ports.
    UpgradePcUI();
    explicit UpgradePcUI(kalo::pc::UpgradeStationParts parts);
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

    bool isDownloading() const { return station_->isDownloading(); }
    bool isUpgrading() const { return station_->isUpgrading(); }
    kalo::pc::UpgradeStation* station() const { return station_.get(); }
    kalo::pc::UvcDevices* registry() const { return station_->registry(); }
    kalo::pc::HttpServer* server() const { return station_->server(); }
    // What the "Open Report" offer shows a batch report's folder with; the desktop's file
    // manager unless replaced.
    void setFolderOpener(const kalo::pc::FolderOpener& opener) { folder_opener_ = opener; }

public slots:
    void onComStateInfoUpdate(const QString& info);

private slots:
    void on_pbLocalFwUpdate_clicked();
    void on_mfFwUpdate_triggered(bool checked);
    void on_pbQuit_clicked();
    void on_mfQuit_triggered(bool checked);
    void on_mhAbout_triggered(bool checked);
    void on_rbCom_clicked(bool checked);
    void on_rbUvc_clicked(bool checked);

private:
    void initUI();
    void showPackage(const kalo::pc::StationPackage& package);
    void offerReport(const QString& path);

    // Ahead of the form, which takes its texts from it.
    kalo::pc::InterfaceTranslator translator_;
    int download_timeout_ms_;
    std::unique_ptr<Ui::UpgradePcUi> ui_;
    std::unique_ptr<DevUpgradeTable> table_;
    std::unique_ptr<kalo::pc::UpgradeStation> station_;
    kalo::pc::FolderOpener folder_opener_;
    QPushButton* open_report_ = nullptr;
    QString report_path_;
};
