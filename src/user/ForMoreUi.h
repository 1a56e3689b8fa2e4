#pragma once

#include "platform/FolderOpener.h"
#include "user/SettingsPage.h"

#include <QPointer>
#include <QString>

#include <memory>

class MsgInfoUi;

namespace kalo::pc {
class CameraWorker;
class LogExportFlow;
class ManualUpgradeFlow;
class UvcDevice;
class UvcDevices;
} // namespace kalo::pc

namespace Ui {
class ForMoreUi;
}

// The maintenance page: pull the selected camera's log archive (the camera switches to its
// network personality for that and reboots afterwards), and upgrade it from a package file
// the user picks. The flows do the work; the page starts them, shows what they report in its
// dialogs and passes each new selection on to them.
class ForMoreUi : public SettingsPage
{
    Q_OBJECT
public:
    explicit ForMoreUi(QWidget* parent = nullptr);
    ~ForMoreUi() override;

    // The selected camera and the worker its commands run on; both null when none is.
    void setCurrentUvcDev(kalo::pc::UvcDevice* dev, kalo::pc::CameraWorker* worker);

    // Where an upgraded camera comes back, for the version it then runs.
    void setRegistry(kalo::pc::UvcDevices* registry);

    // How long the camera may take to come back in network mode for a log export.
    static constexpr int kNetModeWaitMs = 15000;

    // Shows the folder of an exported log archive.
    void setFolderOpener(const kalo::pc::FolderOpener& opener) { opener_ = opener; }

    // Where the package chooser opens: packages are downloaded, so the downloads folder where
    // there is one, else the home folder.
    static QString packageChooserFolder();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pbExportLog_clicked();
    void on_pbFirmwareUpgrade_clicked();

private:
    void onExportWaiting(const QString& title, const QString& text);
    void onExportEnded(bool saved, const QString& text, const QString& archive_path);
    void showRefusal(const QString& title, const QString& text);
    QString choosePackage();

    std::unique_ptr<Ui::ForMoreUi> ui_;
    // Replaced by the settings pane whenever the selection changes; guarded because the
    // camera object goes away when the camera switches personality during a flow.
    QPointer<kalo::pc::UvcDevice> cur_uvc_dev_;
    QPointer<kalo::pc::CameraWorker> cur_worker_;
    // Children of the page, so that they end with it.
    kalo::pc::LogExportFlow* log_export_ = nullptr;
    kalo::pc::ManualUpgradeFlow* manual_upgrade_ = nullptr;
    // The log export's dialog, from the wait for the camera to the outcome.
    std::unique_ptr<MsgInfoUi> export_dialog_;
    kalo::pc::FolderOpener opener_;
};
