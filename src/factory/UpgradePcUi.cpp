#include "factory/UpgradePcUi.h"

#include "comm/GlobalSignals.h"
#include "download/PkgDownloader.h"
#include "factory/DevUgManager.h"
#include "factory/DevUpgradeTable.h"
#include "factory/DownloadFileDlg.h"
#include "httpserver/HttpServer.h"
#include "package/FirmwareManager.h"
#include "package/PackageCheck.h"
#include "serialport/SerialPortManager.h"
#include "uvc/CameraModels.h"
#include "uvc/UvcDevice.h"
#include "uvc/UvcDevices.h"

#include "factory/FactoryLog.h"
#include "ui_UpgradePcUi.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMutexLocker>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <utility>

using kalo::pc::CameraModels;
using kalo::pc::FirmwareManager;
using kalo::pc::GlobalParams;
using kalo::pc::GlobalSignals;
using kalo::pc::HttpServer;
using kalo::pc::HttpServiceConfig;
using kalo::pc::PackageCheck;
using kalo::pc::PkgDownloader;
using kalo::pc::SerialPortManager;
using kalo::pc::SerialPortManagerConfig;
using kalo::pc::SerialStation;
using kalo::pc::UvcDevice;
using kalo::pc::UvcDevices;

namespace {

// A record set this far before the end of its period is acted on at the next tick.
constexpr int kNextTickMs = 499;
constexpr int kMegabyte = 1048576;
constexpr unsigned long kSerialWindDownMs = 5000;

// Rows carry the last eight bytes of a camera's unique id.
QString rowKey(const QByteArray& uuid)
{
    return QString::fromLatin1(uuid.toHex().toUpper()).right(16);
}

QString rowKey(const QString& uuid_hex)
{
    return uuid_hex.right(16).toUpper();
}

} // namespace

UpgradePcUI::UpgradePcUI()
    : UpgradePcUI(UpgradeStationParts())
{
}

UpgradePcUI::UpgradePcUI(UpgradeStationParts parts)
    : QMainWindow(nullptr)
    , ui_(std::make_unique<Ui::UpgradePcUi>())
    , parts_(std::move(parts))
{
    ui_->setupUi(this);
    table_ = std::make_unique<DevUpgradeTable>(ui_->twDevUpgradeInfo);
    initVar();
    initUI();
    initTask();
    timer_->start(kWorkPeriodMs);
}

UpgradePcUI::~UpgradePcUI()
{
    // A check still reading its file reports to nobody; one that outlasts the wait deletes
    // itself once done.
    for (const QPointer<PackageCheck>& check : qAsConst(fw_checks_)) {
        if (check) {
            disconnect(check, nullptr, this, nullptr);
            check->wait(PackageCheck::kStopMs);
        }
    }
    timer_->stop();
    delete timer_;
    timer_ = nullptr;
    // The serial thread asks about the device list until it has stopped.
    serial_manager_.reset();
    // The service finishes the request in hand, which is bounded, and is deleted in its own
    // thread on the way out.
    server_thread_->quit();
    server_thread_->wait();
    server_ = nullptr;
    delete server_thread_;
    server_thread_ = nullptr;
    {
        QMutexLocker locker(GlobalParams::get().mutex.get());
        dev_list_.clear();
    }
    uvc_devices_.reset();
    ui_.reset();
    qCDebug(lcFactory) << "***[" << Q_FUNC_INFO << "]***";
}

void UpgradePcUI::initVar()
{
    downloading_ = false;
    upgrading_ = false;
    {
        QMutexLocker locker(GlobalParams::get().mutex.get());
        dev_list_.clear();
    }
    uvc_devices_ = parts_.make_registry ? parts_.make_registry() : UvcDevices::onRealBus();
    // Cameras present at start are announced once their initialisation has ended, after
    // this connection.
    connect(uvc_devices_.get(), &UvcDevices::devChanged, this, &UpgradePcUI::onDevChanged);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &UpgradePcUI::onTimerOut);

    SerialPortManagerConfig serial_config(
        SerialStation([this](const QByteArray& uuid) { return getDevState(uuid); }));
    if (parts_.serial_setup)
        parts_.serial_setup(serial_config);
    serial_manager_ = std::make_unique<SerialPortManager>(std::move(serial_config));
    connect(serial_manager_.get(), &QThread::finished, this, &UpgradePcUI::onSerialManagerFinished);
    serial_manager_->start();
}

void UpgradePcUI::initUI()
{
    qCDebug(lcFactory) << "Start initUi";
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    updateLocalFwInfo();
    setWindowTitle(QCoreApplication::translate("UpgradePcUi", "卡洛升级工具：%1")
                       .arg(QLatin1String(kStationVersion)));
    table_->initLayout();
    const bool com = GlobalParams::get().com_method != 0;
    ui_->rbCom->setChecked(com);
    ui_->rbUvc->setChecked(!com);
    ui_->lbComInfo->setVisible(com);
}

void UpgradePcUI::initTask()
{
    HttpServiceConfig config
        = parts_.service ? *parts_.service : HttpServiceConfig::fromGlobalParams();
    if (config.params == nullptr)
        config.params = &GlobalParams::get();
    server_ = new HttpServer(config);
    server_thread_ = new QThread(this);
    server_->moveToThread(server_thread_);
    connect(server_thread_, &QThread::started, server_, &HttpServer::initServer);
    connect(server_thread_, &QThread::finished, server_, &QObject::deleteLater);
    connect(config.params, &GlobalParams::devUpgradeProgress, this,
            &UpgradePcUI::onDevUpgradeProgress);
    server_thread_->start();
    connect(&GlobalSignals::get(), &GlobalSignals::comStateInfoUpdate, this,
            &UpgradePcUI::onComStateInfoUpdate);
}

int UpgradePcUI::getDevState(const QByteArray& uuid)
{
    QMutexLocker locker(GlobalParams::get().mutex.get());
    for (const auto& record : dev_list_) {
        if (record->uuid == uuid)
            return record->state;
    }
    return -1;
}

void UpgradePcUI::updateLocalFwInfo()
{
    FirmwareManager& store = FirmwareManager::get();
    const QString name = store.getLocalLatestFwName();
    const qint64 size = store.getLocalLatestFwSize();
    ui_->leLocalFwName->setText(name);
    ui_->leFwSize->setText(QString::number(size) + " | " + QString::number(size / kMegabyte)
                           + " MB");
    if (name.isEmpty()) {
        showFwValidity(false);
        return;
    }
    // The verdict of a check started before this one no longer describes the store.
    auto* check = new PackageCheck(QCoreApplication::applicationDirPath()
                                       + GlobalParams::get().firmware_dir + "/" + name,
                                   GlobalParams::get().getProductInfo());
    fw_check_ = check;
    connect(check, &PackageCheck::checked, this, [this, check](bool valid) {
        if (fw_check_ == check)
            showFwValidity(valid);
    });
    fw_checks_.removeAll(nullptr);
    fw_checks_.append(check);
    check->start();
}

void UpgradePcUI::showFwValidity(bool valid)
{
    if (valid) {
        ui_->lbFwValid->setText(QCoreApplication::translate("UpgradePcUi", "合法"));
        ui_->lbFwValid->setStyleSheet("background-color:rgb(0, 255, 0)");
    } else {
        ui_->lbFwValid->setText(QCoreApplication::translate("UpgradePcUi", "不合法"));
        ui_->lbFwValid->setStyleSheet("background-color:red");
    }
}

void UpgradePcUI::addOneDeviceToTable(const QString& ip, const QString& uuid, const QString& sn)
{
    table_->addRow(ip, uuid, sn, QCoreApplication::translate("UpgradePcUi", "Null"), Qt::gray,
                   QCoreApplication::translate("UpgradePcUi", "Connected"));
}

void UpgradePcUI::removeOneDeviceFromTable(const QString& uuid)
{
    table_->removeRow(rowKey(uuid));
}

int UpgradePcUI::tableContains(const QString& uuid)
{
    return table_->find(rowKey(uuid));
}

void UpgradePcUI::onDevChanged(QByteArray uuid, bool flag)
{
    qCDebug(lcFactory) << "onDevChanged:" << flag << ", uuid =" << rowKey(uuid);
    if (!flag) {
        qCDebug(lcFactory) << "Device disconnected:" << rowKey(uuid);
        return;
    }
    // The registry announces a camera by its serial number; the station keys everything by
    // the camera's unique id, which the upgrade reports and the serial link also carry.
    UvcDevice* dev
        = uvc_devices_->getDevByName(CameraModels::displayName(QString::fromLatin1(uuid)));
    if (dev == nullptr || dev->dev_uuid_.isEmpty()) {
        qCCritical(lcFactory) << "uvc_dev is nullptr";
        return;
    }
    GlobalParams& params = GlobalParams::get();
    QMutexLocker locker(params.mutex.get());
    const int period = params.upgrade_period;
    bool listed = false;
    for (const auto& record : dev_list_) {
        if (record->uuid != dev->dev_uuid_)
            continue;
        listed = true;
        const bool uvc = dev->dev_mode_ == UvcDevice::UVC_MODE;
        if (record->state == DevUgManager::SUCCEEDED) {
            if (params.repeat_upgrade_ok) {
                record->elapsed_ms = period - kNextTickMs;
            } else {
                if (uvc)
                    dev->reqDevChangeIpAddr(dev->dev_ip_);
                record->elapsed_ms = period - parts_.readdress_hold_ms;
            }
        } else if (record->state == DevUgManager::FAILED) {
            if (params.repeat_upgrade_error) {
                if (uvc)
                    dev->reqDevChangeIpAddr(dev->dev_ip_);
                record->elapsed_ms = period - parts_.readdress_hold_ms;
            } else {
                record->elapsed_ms = period - kNextTickMs;
            }
        }
    }
    if (listed)
        return;
    dev_list_.push_back(std::make_unique<DevUgManager>(dev->dev_uuid_));
    addOneDeviceToTable(dev->dev_ip_, rowKey(dev->dev_uuid_), dev->dev_sn_);
}

void UpgradePcUI::onTimerOut()
{
    GlobalParams& params = GlobalParams::get();
    params.updateGlobalParams();
    QMutexLocker locker(params.mutex.get());
    // By index: a start request waits for the camera with the lock released, and cameras
    // announced meanwhile are appended to the list. Only this slot removes records.
    for (size_t i = 0; i < dev_list_.size();) {
        if (dev_list_[i]->state == DevUgManager::WAITING) {
            if (!downloading_)
                startUpgrade(locker, dev_list_[i].get());
            ++i;
        } else if (ageRecord(static_cast<int>(i))) {
            ++i;
        }
    }
    if (dev_list_.empty())
        upgrading_ = false;
}

void UpgradePcUI::startUpgrade(QMutexLocker& locker, DevUgManager* record)
{
    qCDebug(lcFactory) << "Start to upgrade device:" << rowKey(record->uuid);
    record->state = DevUgManager::UPGRADING;
    record->progress = 0;
    record->elapsed_ms = 0;
    upgrading_ = true;
    QByteArray uuid = record->uuid;
    UvcDevice* dev = uvc_devices_->getDevByUuid(uuid);
    if (dev == nullptr) {
        qCCritical(lcFactory) << "uvc_dev is nullptr";
        return;
    }
    // Over the network the request waits for the camera's answer in a local event loop; the
    // serial thread must not wait that long for the device list. The record itself stays:
    // nothing but the work timer deletes records.
    locker.unlock();
    const int ret = dev->reqDevUpgrade();
    locker.relock();
    if (ret != 0) {
        qCCritical(lcFactory) << "req uvc device to start failed and will try again";
        record->state = DevUgManager::WAITING;
    }
}

bool UpgradePcUI::ageRecord(int index)
{
    GlobalParams& params = GlobalParams::get();
    DevUgManager* record = dev_list_[index].get();
    record->elapsed_ms += kWorkPeriodMs;
    if (record->elapsed_ms <= params.upgrade_period)
        return true;
    const bool repeat = record->state == DevUgManager::SUCCEEDED ? params.repeat_upgrade_ok
                                                                 : params.repeat_upgrade_error;
    QByteArray uuid = record->uuid;
    if (repeat && uvc_devices_->containDev(uuid)) {
        record->state = DevUgManager::WAITING;
        return true;
    }
    removeOneDeviceFromTable(rowKey(uuid));
    dev_list_.erase(dev_list_.begin() + index);
    return false;
}

DevUgManager* UpgradePcUI::findRecord(const QString& uuid_hex) const
{
    const QString wanted = uuid_hex.toUpper();
    for (const auto& record : dev_list_) {
        if (QString::fromLatin1(record->uuid.toHex().toUpper()) == wanted)
            return record.get();
    }
    return nullptr;
}

void UpgradePcUI::onDevUpgradeProgress(GlobalParams::UgProgressEnum type, const QString& uuid,
                                       const QString& msg)
{
    qCDebug(lcFactory) << "uuid =" << uuid.right(16);
    const int row = tableContains(uuid);
    if (row < 0)
        qCCritical(lcFactory) << "Can not find device with uuid (" << rowKey(uuid) << ") in table";
    GlobalParams& params = GlobalParams::get();
    QMutexLocker locker(params.mutex.get());
    DevUgManager* record = findRecord(uuid);
    if (record == nullptr)
        return;
    const bool has_row = row >= 0;
    switch (type) {
    case GlobalParams::UgStart:
        qCDebug(lcFactory) << "Start to upgrade:" << msg;
        record->progress = 0;
        if (has_row) {
            table_->setResult(row, QCoreApplication::translate("UpgradePcUi", "Upgrading"),
                              Qt::yellow);
            table_->setLog(row, msg);
        }
        break;
    case GlobalParams::UgProgress:
        qCDebug(lcFactory) << "Upgrade progress update:" << msg;
        record->progress = record->progress <= 80 ? record->progress + 10 : 90;
        if (has_row && !table_->isResultRed(row)) {
            table_->setResult(row, QCoreApplication::translate("UpgradePcUi", "Upgrading"),
                              Qt::yellow);
            table_->setLog(row, msg);
        }
        break;
    case GlobalParams::UgError:
        qCDebug(lcFactory) << "Error occurred in upgrade:" << msg;
        record->state = DevUgManager::FAILED;
        if (has_row) {
            // A second error is appended to the first instead of replacing it.
            const bool was_red = table_->isResultRed(row);
            table_->setResult(row, QCoreApplication::translate("UpgradePcUi", "Error"), Qt::red);
            table_->setLog(row, was_red ? table_->resultText(row) + msg : msg);
        }
        break;
    case GlobalParams::UgSuccess:
        qCDebug(lcFactory) << "Upgrade successful:" << msg;
        record->state = DevUgManager::SUCCEEDED;
        record->progress = 100;
        record->elapsed_ms = params.upgrade_period - parts_.report_hold_ms;
        if (has_row) {
            table_->setResult(row, QCoreApplication::translate("UpgradePcUi", "Successful"),
                              Qt::green);
            table_->setLog(row, msg);
        }
        break;
    case GlobalParams::UgFailed:
        qCDebug(lcFactory) << "Upgrade failed:" << msg;
        record->state = DevUgManager::FAILED;
        record->elapsed_ms = params.upgrade_period - parts_.report_hold_ms;
        if (has_row) {
            table_->setResult(row, QCoreApplication::translate("UpgradePcUi", "Failed"), Qt::red);
            table_->setLog(row, msg);
        }
        break;
    }
    if (has_row)
        table_->setProgress(row, record->progress);
}

void UpgradePcUI::onComStateInfoUpdate(const QString& info)
{
    ui_->lbComInfo->setText(info);
}

void UpgradePcUI::on_pbLocalFwUpdate_clicked()
{
    if (upgrading_) {
        QMessageBox::warning(
            this, QCoreApplication::translate("UpgradePcUi", "Warning"),
            QCoreApplication::translate("UpgradePcUi", "Please try again after upgrading"),
            QMessageBox::Ok);
        return;
    }
    qCDebug(lcFactory) << "Start to update local package";
    PkgDownloader downloader;
    downloader.query_info_ = GlobalParams::get().getProductInfo();
    downloader.pkg_dir_ = parts_.download_dir.isEmpty()
                              ? QCoreApplication::applicationDirPath() + "/../firmware/"
                              : parts_.download_dir;
    if (!parts_.query_url.isEmpty())
        downloader.setQueryUrl(parts_.query_url);
    DownloadFileDlg dialog(parts_.download_timeout_ms, this);
    connect(&downloader, &PkgDownloader::notifyInfo, &dialog,
            &DownloadFileDlg::onDownloadProgressUpdate);
    connect(&dialog, &DownloadFileDlg::downloadingChanged, this,
            [this](bool downloading) { downloading_ = downloading; });
    connect(&dialog, &DownloadFileDlg::localFirmwareChanged, this, &UpgradePcUI::updateLocalFwInfo);
    downloader.start();
    dialog.exec();
    disconnect(&downloader, &PkgDownloader::notifyInfo, &dialog,
               &DownloadFileDlg::onDownloadProgressUpdate);
    // However the dialog was closed, the download ends with this function; a pause left in
    // place would keep every camera waiting for good.
    downloading_ = false;
}

void UpgradePcUI::on_mfFwUpdate_triggered(bool)
{
    on_pbLocalFwUpdate_clicked();
}

void UpgradePcUI::on_pbQuit_clicked()
{
    close();
}

void UpgradePcUI::on_mfQuit_triggered(bool)
{
    close();
}

void UpgradePcUI::on_mhAbout_triggered(bool)
{
    QMessageBox::information(
        this, QCoreApplication::translate("UpgradePcUi", "Software Version"),
        QCoreApplication::translate("UpgradePcUi", "Current software version: ")
            + QLatin1String(kStationVersion),
        QMessageBox::Yes, QMessageBox::Yes);
}

void UpgradePcUI::on_rbCom_clicked(bool checked)
{
    qCDebug(lcFactory) << "on_rbCom_clicked" << checked;
    qCDebug(lcFactory) << "Current method: COM";
    GlobalParams::get().com_method = 1;
    serial_manager_->setRunning(true);
    if (!serial_manager_->isRunning())
        serial_manager_->start();
    ui_->lbComInfo->setVisible(true);
    ui_->lbComInfo->clear();
}

// The serial method was chosen again while the thread was winding down after UVC: it had
// already left its loop, so it ends although it should run.
void UpgradePcUI::onSerialManagerFinished()
{
    if (GlobalParams::get().com_method == 0)
        return;
    // Past its finished() the thread only tidies up.
    serial_manager_->wait(kSerialWindDownMs);
    serial_manager_->setRunning(true);
    serial_manager_->start();
}

void UpgradePcUI::on_rbUvc_clicked(bool checked)
{
    qCDebug(lcFactory) << "on_rbUvc_clicked" << checked;
    qCDebug(lcFactory) << "Current method: UVC";
    GlobalParams::get().com_method = 0;
    serial_manager_->setRunning(false);
    ui_->lbComInfo->setVisible(false);
}
