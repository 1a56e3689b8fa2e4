#pragma once

#include "user/SettingsPage.h"

#include <QPointer>
#include <QString>

#include <memory>

class MsgInfoUi;

namespace kalo::pc {
class CameraWorker;
class PackageImport;
class UvcDevice;
} // namespace kalo::pc

namespace Ui {
class ForMoreUi;
}

// The maintenance page: pull the selected camera's log archive (the camera switches to its
// network personality for that and reboots afterwards), and upgrade it from a package file
// the user picks.
class ForMoreUi : public SettingsPage
{
    Q_OBJECT
public:
    explicit ForMoreUi(QWidget* parent = nullptr);
    ~ForMoreUi() override;

    // The selected camera and the worker its commands run on; both null when none is.
    void setCurrentUvcDev(kalo::pc::UvcDevice* dev, kalo::pc::CameraWorker* worker);

    // How long the camera may take to come back in network mode for a log export.
    static constexpr int kNetModeWaitMs = 15000;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pbExportLog_clicked();
    void on_pbFirmwareUpgrade_clicked();

private:
    // The page's camera once it is back in network mode at ip, or null after the wait.
    kalo::pc::UvcDevice* waitForNetMode(const QString& ip);
    // Empties the store for the checked package and moves its copy in.
    static void storeFirmware(const kalo::pc::PackageImport& import);
    // Ends the package check of an upgrade that went no further, with its copy.
    void dropImport();

    std::unique_ptr<Ui::ForMoreUi> ui_;
    // Replaced by the settings pane whenever the selection changes; guarded because the
    // camera object goes away when the camera switches personality during a flow.
    QPointer<kalo::pc::UvcDevice> cur_uvc_dev_;
    QPointer<kalo::pc::CameraWorker> cur_worker_;
    // The check of the package picked last; it may outlive a dialog the user closed.
    std::unique_ptr<kalo::pc::PackageImport> import_;
};
