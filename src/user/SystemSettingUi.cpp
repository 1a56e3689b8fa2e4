#include "user/SystemSettingUi.h"

#include "comm/GlobalParams.h"
#include "comm/GlobalSignals.h"
#include "comm/Util.h"
#include "httpserver/HttpServer.h"
#include "ui_SystemSettingUi.h"
#include "user/AntiFlicker.h"
#include "user/ForMoreUi.h"
#include "user/Language.h"
#include "user/MsgInfoUi.h"
#include "user/UpgradeProgress.h"
#include "user/UserLog.h"
#include "uvc/CameraWorker.h"
#include "uvc/UvcDevice.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

using kalo::pc::CameraWorker;
using kalo::pc::GlobalParams;
using kalo::pc::GlobalSignals;
using kalo::pc::HttpServer;
using kalo::pc::PkgDownloader;
using kalo::pc::Util;
using kalo::pc::UvcDevice;

namespace {

// Rows are 60 pixels high with a one-pixel gap.
const int kRowStep = 61;
const int kUpgradeTimeoutMs = 180000;
const int kUpgradeRequests = 5;
// A download that is told to stop ends at its next chunk, or at the latest when the
// cloud's silence runs into the downloader's response time-out.
const int kDownloaderStopMs = PkgDownloader::kDefaultResponseTimeOutMs + 2000;
// The service answers one request at a time; the longest is deriving a package.
const int kServerStopMs = 30000;

const char* const kSwitchOn = ":/source/image/icon/btn_kivucam_on_n@3x.png";
const char* const kSwitchOff = ":/source/image/icon/btn_kivucam_off_n@3x.png";

const char* const kAntiFlickerNames[] = {
    QT_TRANSLATE_NOOP("SystemSettingUi", "Off"),
    QT_TRANSLATE_NOOP("SystemSettingUi", "50Hz"),
    QT_TRANSLATE_NOOP("SystemSettingUi", "60Hz"),
};

} // namespace

SystemSettingUi::SystemSettingUi(QWidget* parent)
    : QWidget(parent)
    , ui_(std::make_unique<Ui::SystemSettingUi>())
    , download_progress_(nullptr)
    , upgrade_timeout_ms_(kUpgradeTimeoutMs)
{
    ui_->setupUi(this);

    ui_->wVideoConfigure->hide();
    for (QWidget* row : {ui_->wAntiFlicker, ui_->wPresetPosition, ui_->wLanguage, ui_->wMore})
        row->move(row->x(), row->y() - kRowStep);
    int height = frameGeometry().height() - kRowStep;
    // Log export and manual upgrade are for people who know what they are doing.
    if (!GlobalParams::get().ug_enable) {
        ui_->wMore->hide();
        height -= kRowStep;
    }
    setFixedHeight(height);

    gesture_enabled_ = false;
    on_pbGestureCtrl_clicked();
    preset_enabled_ = false;
    setSwitchIcon(ui_->pbPresetPositionEnable, false);

    for (QWidget* row : {ui_->wAntiFlicker, ui_->wLanguage, ui_->wMore}) {
        row->setAttribute(Qt::WA_Hover);
        row->installEventFilter(this);
    }

    ui_->pbSoftwareUpdate->hide();
    ui_->pbFirmwareUpdate->hide();
    setWindowIcon(QIcon(QStringLiteral(":/source/image/icon/kivu_icon.ico")));
    ui_->lbSoftwareVersionVaule->setText(GlobalParams::get().getPcSoftwareVer());

    more_ui_ = std::make_unique<ForMoreUi>(nullptr);
    anti_flicker_ui_ = std::make_unique<AntiFlicker>(nullptr);
    connect(&GlobalSignals::get(), &GlobalSignals::cameraAntiFlicker, this,
            &SystemSettingUi::on_cameraAntiFlicker);
    language_ui_ = std::make_unique<Language>(nullptr);

    ui_->lbCurrAntiFlicker->setText(antiFlickerName(GlobalParams::get().anti_flicker_type));

    server_ = new HttpServer();
    server_->moveToThread(&server_thread_);
    connect(&server_thread_, &QThread::started, server_, &HttpServer::initServer);
    connect(&server_thread_, &QThread::finished, server_, &QObject::deleteLater);
    server_thread_.start();

    connect(&downloader_, &PkgDownloader::notifyInfo, &download_progress_,
            &DownloadProgress::onDownloadProgressUpdate);
}

SystemSettingUi::~SystemSettingUi()
{
    server_thread_.quit();
    if (!server_thread_.wait(kServerStopMs))
        qCCritical(lcUser) << "HTTP server thread did not stop";
    // Closing reports the closing and closes the "More" page, so it comes before the pages go.
    if (isVisible())
        close();
    more_ui_.reset();
    anti_flicker_ui_.reset();
    language_ui_.reset();
    stopDownloader();
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

QString SystemSettingUi::antiFlickerName(int type)
{
    return type >= 0 && type <= 2 ? tr(kAntiFlickerNames[type]) : QString();
}

void SystemSettingUi::setSwitchIcon(QPushButton* button, bool on)
{
    button->setIcon(QIcon(QString::fromLatin1(on ? kSwitchOn : kSwitchOff)));
}

void SystemSettingUi::showNoDeviceDialog()
{
    MsgInfoUi(tr("No Device Connected"), tr("Please insert device first and try again!")).exec();
}

void SystemSettingUi::setCurrentUvcDev(UvcDevice* dev, CameraWorker* worker)
{
    cur_uvc_dev_ = dev;
    cur_worker_ = worker;
    more_ui_->setCurrentUvcDev(dev, worker);
    if (!dev || !GlobalParams::get().ug_enable)
        return;
    const QPointer<UvcDevice> checked(dev);
    QString info;
    const int result = dev->isUpgradeNeeded(info);
    // The check waits for the cloud; a newer firmware only concerns the camera still selected.
    if (result == 1 && checked && checked == cur_uvc_dev_)
        ui_->pbFirmwareUpdate->show();
}

void SystemSettingUi::setDevVersion(const QString& version)
{
    ui_->lbFirmwareVersionValue->setText(version);
}

void SystemSettingUi::setGestureCtrlState(int state)
{
    gesture_enabled_ = state != 0;
    setSwitchIcon(ui_->pbGestureCtrl, gesture_enabled_);
    emit sendSettingEvent(gesture_enabled_ ? GESTURE_ON : GESTURE_OFF);
}

void SystemSettingUi::setAntiFlickerState(int state)
{
    if (state < 0 || state > 2)
        return;
    ui_->lbCurrAntiFlicker->setText(antiFlickerName(state));
    GlobalParams::get().anti_flicker_type = state;
    anti_flicker_ui_->setAntiFlickerType(state);
}

void SystemSettingUi::hide()
{
    if (more_ui_->isVisible())
        more_ui_->hide();
    QWidget::hide();
}

void SystemSettingUi::on_pbGestureCtrl_clicked()
{
    gesture_enabled_ = !gesture_enabled_;
    setSwitchIcon(ui_->pbGestureCtrl, gesture_enabled_);
    emit sendSettingEvent(gesture_enabled_ ? GESTURE_ON : GESTURE_OFF);
    if (cur_uvc_dev_)
        cur_uvc_dev_->aiSetGestureCtrl(gesture_enabled_);
}

void SystemSettingUi::on_pbPresetPositionEnable_clicked()
{
    preset_enabled_ = !preset_enabled_;
    setSwitchIcon(ui_->pbPresetPositionEnable, preset_enabled_);
    emit sendSettingEvent(preset_enabled_ ? PRESET_ON : PRESET_OFF);
}

void SystemSettingUi::on_cameraAntiFlicker(int type)
{
    if (cur_uvc_dev_)
        cur_uvc_dev_->cameraSetAntiFlicker(type);
    ui_->lbCurrAntiFlicker->setText(antiFlickerName(type));
}

void SystemSettingUi::on_pbVideoCfg_clicked()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
    if (!cur_uvc_dev_)
        showNoDeviceDialog();
}

void SystemSettingUi::showWidget(QWidget* page, QWidget* row)
{
    page->move(row->mapToGlobal(row->rect().topRight()) + QPoint(2, 0));
    page->show();
}

void SystemSettingUi::togglePage(QWidget* page)
{
    if (page->isVisible()) {
        page->close();
        return;
    }
    showWidget(page, page == anti_flicker_ui_.get() ? ui_->wAntiFlicker : ui_->wLanguage);
}

void SystemSettingUi::on_pbAntiFlicker_clicked()
{
    togglePage(anti_flicker_ui_.get());
}

void SystemSettingUi::on_pbLanguage_clicked()
{
    togglePage(language_ui_.get());
}

void SystemSettingUi::on_pbForMore_clicked()
{
    if (more_ui_->isVisible()) {
        more_ui_->close();
        return;
    }
    const QRect pane = frameGeometry();
    const int page_height = more_ui_->frameGeometry().height();
    const int screen_bottom = QGuiApplication::primaryScreen()->geometry().bottom();
    if (page_height < screen_bottom - pane.bottom())
        more_ui_->move(pane.left(), pane.bottom() + 1);
    else
        more_ui_->move(pane.left(), pane.top() - page_height - 28);
    more_ui_->show();
}

QWidget* SystemSettingUi::pageOfRow(QObject* row) const
{
    if (row == ui_->wAntiFlicker)
        return anti_flicker_ui_.get();
    if (row == ui_->wLanguage)
        return language_ui_.get();
    if (row == ui_->wMore)
        return more_ui_.get();
    return nullptr;
}

// A hover-leave event carries no position of its own, so the rule asks where the pointer
// is now, just past the edge it crossed. Leaving through the right edge leads onto the page.
bool SystemSettingUi::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* page = pageOfRow(watched);
    if (page && event->type() == QEvent::HoverEnter && !page->isVisible()) {
        showWidget(page, static_cast<QWidget*>(watched));
    } else if (page && event->type() == QEvent::HoverLeave) {
        auto* row = static_cast<QWidget*>(watched);
        const QPoint pos = row->mapFromGlobal(QCursor::pos());
        const bool towards_page
            = pos.y() > 10 && pos.x() > row->rect().right() - 10 && pos.y() < row->height() - 10;
        if (!towards_page)
            page->hide();
    }
    return QWidget::eventFilter(watched, event);
}

void SystemSettingUi::on_pbFirmwareUpdate_clicked()
{
    if (!cur_uvc_dev_) {
        showNoDeviceDialog();
        return;
    }
    QString info;
    const int result = cur_uvc_dev_->isUpgradeNeeded(info);
    onUgCheckResultProcess(result, info);
}

void SystemSettingUi::stopDownloader()
{
    if (!downloader_.isRunning())
        return;
    // Ended by request rather than terminated: a thread killed at an arbitrary point may
    // hold the logger's or the allocator's lock, and the partial file is cleaned up by the
    // downloader itself.
    downloader_.requestInterruption();
    if (!downloader_.wait(kDownloaderStopMs))
        qCWarning(lcUser) << "Downloader still running";
}

bool SystemSettingUi::runDownload(const QJsonObject& query, const QString& pkg_dir,
                                  const QString& title)
{
    downloader_.query_info_ = query;
    downloader_.pkg_dir_ = pkg_dir;
    downloader_.start();
    download_progress_.reset();
    download_progress_.setTitle(title);
    const bool completed = download_progress_.exec() == QDialog::Accepted;
    stopDownloader();
    return completed;
}

void SystemSettingUi::onUgCheckResultProcess(int result, QString info)
{
    qCInfo(lcUser) << "result =" << result << "info =" << info;
    MsgInfoUi dialog(tr("Firmware upgrade info"), info);
    if (result == 0 || result == 2) {
        dialog.exec();
        return;
    }
    dialog.addButton(QMessageBox::No | QMessageBox::Yes);
    if (dialog.exec() != QMessageBox::Yes) {
        qCInfo(lcUser) << "Upgrade canceled";
        return;
    }
    qCInfo(lcUser) << "Start to download firmware and upgrade";
    if (!runDownload(GlobalParams::get().getProductInfo(),
                     QCoreApplication::applicationDirPath() + "/../firmware/",
                     tr("Downloading Firmware")))
        return;

    UpgradeProgress upgrade(upgrade_timeout_ms_, nullptr);
    if (cur_uvc_dev_)
        upgrade.setDevUuid(cur_uvc_dev_->dev_uuid_);
    connect(&GlobalParams::get(), &GlobalParams::devUpgradeProgress, &upgrade,
            &UpgradeProgress::onUpgradeProgressUpdate);
    if (startUpgrade() != 0) {
        MsgInfoUi(tr("Upgrade Notify Failed"),
                  tr("Notify device upgrade failed, please try again later!"))
            .exec();
        return;
    }
    upgrade.exec();
}

int SystemSettingUi::startUpgrade()
{
    if (!cur_uvc_dev_) {
        qCCritical(lcUser) << "No device is selected";
        return -1;
    }
    qCInfo(lcUser) << "Start to get device uuid" << cur_uvc_dev_->getDevUuid().toHex().toUpper();
    int ret = -1;
    // Each request may wait for the camera; the selection is read afresh every time.
    for (int i = 0; i < kUpgradeRequests && ret != 0 && cur_uvc_dev_; ++i)
        ret = cur_uvc_dev_->reqDevUpgrade();
    qCInfo(lcUser) << "Require dev to upgrade, ret_val =" << ret;
    return ret;
}

void SystemSettingUi::on_pbSoftwareUpdate_clicked()
{
    onSoftwareNeedUpgrade();
}

void SystemSettingUi::onSoftwareNeedUpgrade()
{
    // The version check and a download share the downloader's query and answer.
    if (downloader_.isRunning()) {
        qCWarning(lcUser) << "Downloader busy, software check skipped";
        return;
    }
    GlobalParams& params = GlobalParams::get();
    const QString latest = downloader_.getPkgVer(params.getPcSoftwareInfo());
    if (latest.isNull())
        return;
    if (Util::verStrToUint(params.getPcSoftwareVer()) >= Util::verStrToUint(latest))
        return;
    ui_->pbSoftwareUpdate->show();
    MsgInfoUi dialog(tr("Software upgrade info"),
                     tr("New software is available: ") + latest + tr("!"));
    dialog.addButton(QMessageBox::No | QMessageBox::Yes);
    if (dialog.exec() != QMessageBox::Yes) {
        qCInfo(lcUser) << "Upgrade canceled";
        return;
    }
    qCInfo(lcUser) << "Start to download software and upgrade";
    if (!runDownload(params.getPcSoftwareInfo(), QDir::tempPath() + "/",
                     tr("Downloading Software")))
        return;
    const QString image = QDir::tempPath() + "/" + downloader_.getPkgName();
    const bool started = opener_.open(image, QUrl(downloader_.getPkgUrl()));
    qCInfo(lcUser) << "Start pc software upgrade process:" << (started ? "true" : "false");
    emit GlobalSignals::get().quitProgram();
}

void SystemSettingUi::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
        ui_->lbCurrAntiFlicker->setText(antiFlickerName(GlobalParams::get().anti_flicker_type));
    }
    QWidget::changeEvent(event);
}

void SystemSettingUi::closeEvent(QCloseEvent* event)
{
    emit sendSettingEvent(SETTING_CLOSED);
    more_ui_->close();
    event->accept();
}
