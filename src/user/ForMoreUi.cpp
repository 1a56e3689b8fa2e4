/*
 * Runs two maintenance flows on the selected camera, each from its button slot to the end. Both
 * show dialogs that spin an event loop, during which the selection can change or the camera object
 * can vanish. Each flow therefore holds its camera in a local QPointer and tests it again after
 * such a loop. The log export may also have to find the camera anew through waitForNetMode(),
 * while the upgrade puts the package in the store before asking the camera to start.
 */
#include "user/ForMoreUi.h"

#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "package/FirmwareManager.h"
#include "package/FirmwarePackage.h"
#include "ui_ForMoreUi.h"
#include "user/MsgInfoUi.h"
#include "user/UpgradeProgress.h"
#include "uvc/UvcDevice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>

using kalo::pc::FirmwareManager;
using kalo::pc::FirmwarePackage;
using kalo::pc::GlobalParams;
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
    qDebug() << "***[" << Q_FUNC_INFO << "]***";
}

void ForMoreUi::setCurrentUvcDev(UvcDevice* dev)
{
    cur_uvc_dev_ = dev;
}

// Looks at cur_uvc_dev_ on every pass instead of taking a pointer from the caller, because the
// camera may return as a new object set through setCurrentUvcDev(). Mode and address must both
// match, so another camera selected meanwhile is not taken for it. The clock is read before each
// pause, so the last pause can run past kNetModeWaitMs.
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
    // Braces are needed: with parentheses this would declare a function. The dialog lives outside
    // the branch so that the result replaces the waiting text in the same window.
    MsgInfoUi dialog{QString(), QString()};
    if (dev->dev_mode_ != UvcDevice::NET_MODE) {
        // Copied before the switch, since the address must outlive the camera object to recognise
        // its successor.
        const QString ip = dev->dev_ip_;
        if (dev->reqDevChangeIpAddr(ip) != 0) {
            qCritical() << "Require device switch to net mode failed!";
            return;
        }
        dialog.setTitle(tr("Extracting Log"));
        dialog.setText(tr("Please waiting and keep the device connected!"));
        dialog.setButtonState(QMessageBox::Yes, false);
        // Shown with show(), as exec() would block here and the wait below would not start until
        // the user closed it.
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
    // The camera may have gone while the dialog was open, which leaves dev null. The reboot is
    // requested after a failed export too.
    if (dev)
        dev->reqDevReboot();
}

// Emptying the store first would delete a package the user picked from the store itself,
// and then there would be nothing left to copy; such a package stays where it is.
void ForMoreUi::storeFirmware(const QString& path)
{
    // For "C:/fw/a.bin" this gives "a.bin"; without a slash lastIndexOf() returns -1 and the whole
    // path is the name.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString target
        = QCoreApplication::applicationDirPath() + GlobalParams::get().firmware_dir + name;
    const QString source_file = QFileInfo(path).canonicalFilePath();
    // Canonical paths resolve links, so two spellings of one file compare equal. They are empty
    // for a missing file, hence the first test.
    if (!source_file.isEmpty() && source_file == QFileInfo(target).canonicalFilePath()) {
        FirmwareManager::get().deleteAllFirmwareExcept(name);
        return;
    }
    FirmwareManager::get().deleteAllFirmware();
    if (!QFile::copy(path, target))
        qWarning().noquote() << "Copy firmware failed:" << target;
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
    qInfo().noquote() << "path =" << path;
    if (path.isEmpty())
        return;
    // Checked before storeFirmware(), so a rejected file leaves the stored packages untouched.
    if (!FirmwarePackage(path).verifyFirmware()) {
        MsgInfoUi(tr("Firmware Invalid"), tr("Please select valid firmware package and try again!"))
            .exec();
        return;
    }
    // The file dialog ran its own event loop; the camera may have left meanwhile.
    const QPointer<UvcDevice> dev = cur_uvc_dev_;
    if (!dev) {
        MsgInfoUi(tr("No Device Connected"), tr("Please insert device first and try again!"))
            .exec();
        return;
    }
    storeFirmware(path);

    UpgradeProgress upgrade(180000, nullptr);
    upgrade.setDevUuid(dev->dev_uuid_);
    // Connected before the request so that no early report is missed; the connection ends when the
    // dialog leaves scope.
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
