#include "user/ForMoreUi.h"

#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "package/FirmwareManager.h"
#include "package/PackageImport.h"
#include "package/PackageIo.h"
#include "ui_ForMoreUi.h"
#include "user/MsgInfoUi.h"
#include "user/MsgProgressUi.h"
#include "user/UpgradeProgress.h"
#include "user/UserLog.h"
#include "uvc/CameraWorker.h"
#include "uvc/UvcDevice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>

using kalo::pc::CameraWorker;
using kalo::pc::FirmwareManager;
using kalo::pc::GlobalParams;
using kalo::pc::PackageImport;
using kalo::pc::Util;
using kalo::pc::UvcDevice;

ForMoreUi::ForMoreUi(QWidget* parent)
    : SettingsPage(parent)
    , ui_(std::make_unique<Ui::ForMoreUi>())
{
    ui_->setupUi(this);
    setWindowTitle(tr("More"));
    setWindowIcon(QIcon(QStringLiteral(":/source/image/icon/kivu_icon.ico")));
}

ForMoreUi::~ForMoreUi()
{
    if (isVisible())
        close();
    dropImport();
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

void ForMoreUi::setCurrentUvcDev(UvcDevice* dev, CameraWorker* worker)
{
    cur_uvc_dev_ = dev;
    cur_worker_ = worker;
}

UvcDevice* ForMoreUi::waitForNetMode(const QString& ip)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kNetModeWaitMs) {
        if (cur_uvc_dev_ && cur_uvc_dev_->dev_mode_ == UvcDevice::NET_MODE
            && cur_uvc_dev_->dev_ip_ == ip)
            return cur_uvc_dev_;
        Util::delayMs(1000, 100);
    }
    return nullptr;
}

void ForMoreUi::on_pbExportLog_clicked()
{
    QPointer<UvcDevice> dev = cur_uvc_dev_;
    if (!dev) {
        MsgInfoUi(tr("Warning"), tr("Please insert device first!")).exec();
        return;
    }
    MsgInfoUi dialog{QString(), QString()};
    if (dev->dev_mode_ != UvcDevice::NET_MODE) {
        const QString ip = dev->dev_ip_;
        if (dev->reqDevChangeIpAddr(ip) != 0) {
            qCCritical(lcUser) << "Require device switch to net mode failed!";
            return;
        }
        dialog.setTitle(tr("Extracting Log"));
        dialog.setText(tr("Please waiting and keep the device connected!"));
        dialog.setButtonState(QMessageBox::Yes, false);
        dialog.show();
        dev = waitForNetMode(ip);
        if (!dev) {
            dialog.setText(tr("Extract log failed, please try again later!"));
            dialog.setButtonState(QMessageBox::Yes, true);
            dialog.exec();
            return;
        }
    }
    const bool saved = dev->getDevLogFile() == 0;
    dialog.setText(saved ? tr("Extract log file successfully and device will reboot now!")
                         : tr("Extract log failed, please try again later!"));
    dialog.setButtonState(QMessageBox::Yes, true);
    dialog.exec();
    if (dev)
        dev->reqDevReboot();
}

// Emptying the store first would delete a package the user picked from the store itself,
// and then there would be nothing left to move in; such a package stays where it is.
void ForMoreUi::storeFirmware(const PackageImport& import)
{
    const QString target = import.target();
    if (import.isInStore()) {
        FirmwareManager::get().deleteAllFirmwareExcept(target.mid(target.lastIndexOf('/') + 1));
        return;
    }
    FirmwareManager::get().deleteAllFirmware();
    // A failed copy was logged where it failed; the camera then finds no package to take.
    if (!import.stagedPath().isEmpty())
        kalo::pc::PackageIo::replaceFile(import.stagedPath(), target);
}

void ForMoreUi::dropImport()
{
    if (!import_)
        return;
    import_->requestInterruption();
    if (!import_->wait(PackageImport::kStopMs)) {
        // Deleting a running thread aborts; it goes once it has finished instead.
        PackageImport* left = import_.release();
        connect(left, &QThread::finished, left, &QObject::deleteLater);
        return;
    }
    import_.reset();
}

void ForMoreUi::on_pbFirmwareUpgrade_clicked()
{
    if (!cur_uvc_dev_) {
        MsgInfoUi(tr("No Device Connected"), tr("Please insert device first and try again!"))
            .exec();
        return;
    }
    const QString path = QFileDialog::getOpenFileName(nullptr, tr("Choose Firmware"),
                                                      QCoreApplication::applicationDirPath(),
                                                      QStringLiteral("*.bin"));
    qCInfo(lcUser).noquote() << "path =" << path;
    if (path.isEmpty())
        return;

    // The check and the copy run beside the dialog, which the GUI thread keeps drawing.
    dropImport();
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    import_ = std::make_unique<PackageImport>(
        path, QCoreApplication::applicationDirPath() + GlobalParams::get().firmware_dir + name,
        GlobalParams::get().getProductInfo());
    MsgProgressUi checking;
    checking.setTitle(tr("Checking Firmware"));
    checking.setText(tr("Please waiting and keep the device connected!"));
    connect(import_.get(), &PackageImport::checked, &checking, &QDialog::accept);
    import_->start();
    if (checking.exec() != QDialog::Accepted) {
        qCInfo(lcUser) << "Firmware check canceled";
        dropImport();
        return;
    }
    if (!import_->isValid()) {
        dropImport();
        MsgInfoUi(tr("Firmware Invalid"), tr("Please select valid firmware package and try again!"))
            .exec();
        return;
    }
    // The dialogs ran their own event loops; the camera may have left meanwhile.
    const QPointer<UvcDevice> dev = cur_uvc_dev_;
    if (!dev) {
        dropImport();
        MsgInfoUi(tr("No Device Connected"), tr("Please insert device first and try again!"))
            .exec();
        return;
    }
    storeFirmware(*import_);
    dropImport();

    UpgradeProgress upgrade(180000, nullptr);
    upgrade.setDevUuid(dev->dev_uuid_);
    connect(&GlobalParams::get(), &GlobalParams::devUpgradeProgress, &upgrade,
            &UpgradeProgress::onUpgradeProgressUpdate);
    dev->reqDevUpgrade();
    upgrade.exec();
}

void ForMoreUi::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
    QWidget::changeEvent(event);
}
