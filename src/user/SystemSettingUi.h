#pragma once

#include "platform/DiskImageOpener.h"
#include "user/DownloadProgress.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class AntiFlicker;
class ForMoreUi;
class ControlPage;
class Language;
class QPushButton;
class SettingsPage;
class UpgradeProgress;

namespace kalo::pc {
class CameraWorker;
class FirmwareCheck;
class FirmwareUpdateFlow;
class HttpServiceThread;
class SoftwareUpdateFlow;
class UvcDevice;
class UvcDevices;
} // namespace kalo::pc

namespace Ui {
class SystemSettingUi;
}

// The "System Setting" window beside the main window: versions, switches, the pages for
// anti-flicker, language and maintenance, and the two update flows (camera firmware from the
// cloud through the PC-side service, and this application's own image). It owns the service
// and its thread, the flows and their dialogs, and the three pages; the flows do the work
// off the GUI thread and the pane shows what they report.
class SystemSettingUi : public QWidget
{
    Q_OBJECT
public:
    enum SystemSettingEvent {
        SETTING_CLOSED = 0,
        GESTURE_ON = 1,
        GESTURE_OFF = 2,
        PRESET_ON = 3,
        PRESET_OFF = 4,
    };
    Q_ENUM(SystemSettingEvent)

    explicit SystemSettingUi(QWidget* parent = nullptr);
    ~SystemSettingUi() override;

    // The selected camera and the worker its commands run on; both null when none is.
    void setCurrentUvcDev(kalo::pc::UvcDevice* dev, kalo::pc::CameraWorker* worker);
    void setDevVersion(const QString& version);
    void setGestureCtrlState(int state);
    void setAntiFlickerState(int state);

    // Opens page beside row, on the row's right unless only its left keeps the page on the
    // screen the pane is on.
    void showWidget(SettingsPage* page, QWidget* row);

    // What the application update hands the downloaded image to; the platform's tool unless
    // replaced.
    void setDiskImageOpener(const kalo::pc::DiskImageOpener& opener) { opener_ = opener; }
    // How long the upgrade dialog waits for the camera's outcome, and then for the camera to
    // come back with the new version; 180000 ms each unless set.
    void setUpgradeTimeoutMs(int ms);
    // Where upgraded cameras come back, for the version they then run; the "More" page too.
    void setRegistry(kalo::pc::UvcDevices* registry);

signals:
    void sendSettingEvent(SystemSettingUi::SystemSettingEvent event);
    // The language page's choice, already stored as the setting.
    void languageChanged(int type);
    // The control settings changed; they are stored already.
    void controlSettingsChanged();
    // The video configuration opened or closed: while it is open, every zoom report counts.
    void videoConfigOpened(bool open);
    // The application's update has been handed over and the tool took it; the application is
    // to end.
    void quitRequested();

public slots:
    void hide();
    void onUgCheckResultProcess(int result, QString info);
    void onSoftwareNeedUpgrade();
    void on_cameraAntiFlicker(int type);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_pbFirmwareUpdate_clicked();
    void on_pbSoftwareUpdate_clicked();
    void on_pbGestureCtrl_clicked();
    void on_pbPresetPositionEnable_clicked();
    void on_pbVideoCfg_clicked();
    void on_pbAntiFlicker_clicked();
    void on_pbLanguage_clicked();
    void on_pbControl_clicked();
    void on_pbForMore_clicked();

private:
    static QString antiFlickerName(int type);
    static void setSwitchIcon(QPushButton* button, bool on);
    void showSwitches();
    void showNoDeviceDialog();
    void togglePage(SettingsPage* page);
    SettingsPage* pageOfRow(QObject* row) const;
    void onSelectionChecked(int result);
    void onUpgradeNotified();
    void onUpgradeNotifyFailed(const QString& title, const QString& text);
    void onSoftwareChecked(bool newer, const QString& question);
    void onSoftwareHandedOver(bool opened, const QString& image_path);
    // Shows a download the flow has started; true when it completed.
    bool showDownload(const QString& title);

    std::unique_ptr<Ui::SystemSettingUi> ui_;
    std::unique_ptr<ForMoreUi> more_ui_;
    std::unique_ptr<AntiFlicker> anti_flicker_ui_;
    std::unique_ptr<Language> language_ui_;
    std::unique_ptr<ControlPage> control_ui_;
    // Replaced by the main window whenever the selection changes; a guarded pointer because
    // the registry deletes cameras while the flows here wait in dialogs.
    QPointer<kalo::pc::UvcDevice> cur_uvc_dev_;
    QPointer<kalo::pc::CameraWorker> cur_worker_;
    // The product of the camera the firmware update was asked for, whose package it fetches.
    QJsonObject update_product_info_;
    bool preset_enabled_ = false;
    bool gesture_enabled_ = false;
    // The service the cameras fetch their packages from and report to.
    std::unique_ptr<kalo::pc::HttpServiceThread> service_;
    // Children of the pane, so that they end with it. The check on selection and the one
    // behind "Update" are apart: a new selection must not drop the answer the user waits for.
    kalo::pc::FirmwareCheck* selection_check_ = nullptr;
    kalo::pc::FirmwareCheck* update_check_ = nullptr;
    kalo::pc::FirmwareUpdateFlow* firmware_update_ = nullptr;
    kalo::pc::SoftwareUpdateFlow* software_update_ = nullptr;
    DownloadProgress download_progress_;
    // From the camera's upgrade request to the end of its reports.
    std::unique_ptr<UpgradeProgress> upgrade_progress_;
    kalo::pc::DiskImageOpener opener_;
    int upgrade_timeout_ms_;
};
