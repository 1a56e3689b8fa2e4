#include "user/SystemSettingUi.h"

#include "comm/GlobalParams.h"
#include "flows/FirmwareCheck.h"
#include "flows/FirmwareUpdateFlow.h"
#include "flows/SoftwareUpdateFlow.h"
#include "httpserver/HttpServiceThread.h"
#include "profiles/CameraProfiles.h"
#include "ui_SystemSettingUi.h"
#include "user/AntiFlicker.h"
#include "user/ControlPage.h"
#include "user/ForMoreUi.h"
#include "user/Language.h"
#include "user/MsgInfoUi.h"
#include "user/PathText.h"
#include "user/ScreenPlacement.h"
#include "user/UpgradeProgress.h"
#include "user/UserLog.h"
#include "uvc/CameraWorker.h"
#include "uvc/UvcDevice.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDebug>
#include <QIcon>
#include <QPushButton>

using kalo::pc::CameraWorker;
using kalo::pc::FirmwareCheck;
using kalo::pc::FirmwareUpdateFlow;
using kalo::pc::GlobalParams;
using kalo::pc::HttpServiceThread;
using kalo::pc::ScreenPlacement;
using kalo::pc::SoftwareUpdateFlow;
using kalo::pc::UvcDevice;

namespace {

// Rows are 60 pixels high with a one-pixel gap.
const int kRowStep = 61;
// Pages open one pixel clear of their row.
const int kPageGap = 1;
// The "More" page opened above the pane keeps clear of the pane's title bar.
const int kTitleBarGap = 28;
const int kUpgradeTimeoutMs = 180000;

const char* const kSwitchOn = ":/source/image/icon/btn_kivucam_on_n.png";
const char* const kSwitchOff = ":/source/image/icon/btn_kivucam_off_n.png";

// Indexed by the anti-flicker type, 0 to 2. The texts are only marked for translation here;
// antiFlickerName() translates them at each call, so the result follows the current language.
const char* const kAntiFlickerNames[] = {
    QT_TRANSLATE_NOOP("SystemSettingUi", "Off"),
    QT_TRANSLATE_NOOP("SystemSettingUi", "50Hz"),
    QT_TRANSLATE_NOOP("SystemSettingUi", "60Hz"),
};

} // namespace

SystemSettingUi::SystemSettingUi(QWidget* parent)
    : QWidget(parent)
    , ui_(std::make_unique<Ui::SystemSettingUi>())
    , selection_check_(new FirmwareCheck(this))
    , update_check_(new FirmwareCheck(this))
    , firmware_update_(new FirmwareUpdateFlow(this))
    , software_update_(new SoftwareUpdateFlow(this))
    , download_progress_(nullptr)
    , upgrade_timeout_ms_(kUpgradeTimeoutMs)
{
    ui_->setupUi(this);

    ui_->wVideoConfigure->hide();
    for (QWidget* row :
         {ui_->wAntiFlicker, ui_->wPresetPosition, ui_->wLanguage, ui_->wControl, ui_->wMore})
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
    showSwitches();

    for (QWidget* row : {ui_->wAntiFlicker, ui_->wLanguage, ui_->wControl, ui_->wMore}) {
        row->setAttribute(Qt::WA_Hover);
        row->installEventFilter(this);
    }

    ui_->pbSoftwareUpdate->hide();
    ui_->pbFirmwareUpdate->hide();
    setWindowIcon(QIcon(QStringLiteral(":/source/image/icon/kivu_icon.ico")));
    ui_->lbSoftwareVersionVaule->setText(GlobalParams::get().getPcSoftwareVer());

    more_ui_ = std::make_unique<ForMoreUi>(nullptr);
    anti_flicker_ui_ = std::make_unique<AntiFlicker>(nullptr);
    connect(anti_flicker_ui_.get(), &AntiFlicker::modeChosen, this,
            &SystemSettingUi::on_cameraAntiFlicker);
    language_ui_ = std::make_unique<Language>(nullptr);
    connect(language_ui_.get(), &Language::languageChosen, this, &SystemSettingUi::languageChanged);
    control_ui_ = std::make_unique<ControlPage>(nullptr);
    connect(control_ui_.get(), &ControlPage::settingsChanged, this,
            &SystemSettingUi::controlSettingsChanged);

    ui_->lbCurrAntiFlicker->setText(antiFlickerName(GlobalParams::get().anti_flicker_type));

    service_ = std::make_unique<HttpServiceThread>();
    service_->start();

    selection_check_->setObjectName(QStringLiteral("selectionCheck"));
    update_check_->setObjectName(QStringLiteral("updateCheck"));
    connect(selection_check_, &FirmwareCheck::checked, this, &SystemSettingUi::onSelectionChecked);
    connect(update_check_, &FirmwareCheck::checked, this, &SystemSettingUi::onUgCheckResultProcess);
    connect(firmware_update_, &FirmwareUpdateFlow::downloadReport, &download_progress_,
            &DownloadProgress::onDownloadProgressUpdate);
    connect(firmware_update_, &FirmwareUpdateFlow::notified, this,
            &SystemSettingUi::onUpgradeNotified);
    connect(firmware_update_, &FirmwareUpdateFlow::notifyFailed, this,
            &SystemSettingUi::onUpgradeNotifyFailed);
    connect(software_update_, &SoftwareUpdateFlow::downloadReport, &download_progress_,
            &DownloadProgress::onDownloadProgressUpdate);
    connect(software_update_, &SoftwareUpdateFlow::checked, this,
            [this](bool newer, const QString&, const QString& question) {
                onSoftwareChecked(newer, question);
            });
    connect(software_update_, &SoftwareUpdateFlow::handedOver, this,
            &SystemSettingUi::onSoftwareHandedOver);
}

SystemSettingUi::~SystemSettingUi()
{
    service_.reset();
    // Closing reports the closing and closes the "More" page, so it comes before the pages go.
    if (isVisible())
        close();
    more_ui_.reset();
    anti_flicker_ui_.reset();
    language_ui_.reset();
    control_ui_.reset();
    upgrade_progress_.reset();
    firmware_update_->cancel();
    software_update_->stopDownload();
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

QString SystemSettingUi::antiFlickerName(int type)
{
    // A type outside 0 to 2 gives an empty string, which blanks the label instead of reading past
    // the table.
    return type >= 0 && type <= 2 ? tr(kAntiFlickerNames[type]) : QString();
}

void SystemSettingUi::setSwitchIcon(QPushButton* button, bool on)
{
    button->setIcon(QIcon(QString::fromLatin1(on ? kSwitchOn : kSwitchOff)));
}

// A switch shows how it stands by its picture alone; its name says it too, for screen readers.
void SystemSettingUi::showSwitches()
{
    setSwitchIcon(ui_->pbGestureCtrl, gesture_enabled_);
    ui_->pbGestureCtrl->setAccessibleName(gesture_enabled_ ? tr("Gesture Control, on")
                                                           : tr("Gesture Control, off"));
    setSwitchIcon(ui_->pbPresetPositionEnable, preset_enabled_);
    ui_->pbPresetPositionEnable->setAccessibleName(preset_enabled_ ? tr("Preset Position, on")
                                                                   : tr("Preset Position, off"));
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
    // A newer firmware only concerns the camera still selected: a new selection drops the
    // answer for the one before.
    selection_check_->cancel();
    if (!dev || !GlobalParams::get().ug_enable)
        return;
    selection_check_->start(dev);
}

// A camera comes back from its upgrade as a new device, selected anew, so the answer for the
// version it runs now replaces the one for the version it ran before. Without an answer from
// the cloud the row stays as it was.
void SystemSettingUi::onSelectionChecked(int result)
{
    if (result == FirmwareCheck::NEWER)
        ui_->pbFirmwareUpdate->show();
    else if (result == FirmwareCheck::UP_TO_DATE)
        ui_->pbFirmwareUpdate->hide();
}

void SystemSettingUi::setDevVersion(const QString& version)
{
    ui_->lbFirmwareVersionValue->setText(version);
}

void SystemSettingUi::setGestureCtrlState(int state)
{
    gesture_enabled_ = state != 0;
    showSwitches();
    emit sendSettingEvent(gesture_enabled_ ? GESTURE_ON : GESTURE_OFF);
}

void SystemSettingUi::setAntiFlickerState(int state)
{
    // An unknown mode is ignored altogether, so the label, the shared parameter and the page keep
    // their previous, matching values.
    if (state < 0 || state > 2)
        return;
    ui_->lbCurrAntiFlicker->setText(antiFlickerName(state));
    GlobalParams::get().anti_flicker_type = state;
    anti_flicker_ui_->setAntiFlickerType(state);
}

void SystemSettingUi::hide()
{
    // This hide() replaces a non-virtual one, so a call through a QWidget pointer skips this step
    // and leaves the "More" page open. Unlike closing, hiding does not emit SETTING_CLOSED.
    if (more_ui_->isVisible())
        more_ui_->hide();
    QWidget::hide();
}

void SystemSettingUi::on_pbGestureCtrl_clicked()
{
    gesture_enabled_ = !gesture_enabled_;
    showSwitches();
    emit sendSettingEvent(gesture_enabled_ ? GESTURE_ON : GESTURE_OFF);
    if (cur_worker_)
        cur_worker_->post([on = gesture_enabled_](UvcDevice& dev) { dev.aiSetGestureCtrl(on); });
    if (cur_uvc_dev_ && !cur_uvc_dev_->dev_sn_.isEmpty())
        kalo::pc::CameraProfiles::get().noteGestureControl(cur_uvc_dev_->dev_sn_, gesture_enabled_);
}

void SystemSettingUi::on_pbPresetPositionEnable_clicked()
{
    preset_enabled_ = !preset_enabled_;
    showSwitches();
    emit sendSettingEvent(preset_enabled_ ? PRESET_ON : PRESET_OFF);
}

void SystemSettingUi::on_cameraAntiFlicker(int type)
{
    if (cur_worker_)
        cur_worker_->post([type](UvcDevice& dev) { dev.cameraSetAntiFlicker(type); });
    if (cur_uvc_dev_ && !cur_uvc_dev_->dev_sn_.isEmpty())
        kalo::pc::CameraProfiles::get().noteAntiFlicker(cur_uvc_dev_->dev_sn_, type);
    ui_->lbCurrAntiFlicker->setText(antiFlickerName(type));
}

void SystemSettingUi::on_pbVideoCfg_clicked()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
    if (!cur_uvc_dev_)
        showNoDeviceDialog();
}

namespace {

QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

} // namespace

void SystemSettingUi::showWidget(SettingsPage* page, QWidget* row)
{
    const QRect beside = globalRect(row);
    const QSize size = page->frameGeometry().size();
    const QRect right(QPoint(beside.right() + 1 + kPageGap, beside.top()), size);
    const QRect left(QPoint(beside.left() - kPageGap - size.width(), beside.top()), size);
    page->setRow(beside);
    page->move(
        ScreenPlacement::place(beside, {right, left}, ScreenPlacement::availableAreas()).topLeft());
    page->show();
}

void SystemSettingUi::togglePage(SettingsPage* page)
{
    if (page->isVisible()) {
        page->close();
        return;
    }
    showWidget(page, page == anti_flicker_ui_.get() ? ui_->wAntiFlicker
                     : page == language_ui_.get()   ? ui_->wLanguage
                                                    : ui_->wControl);
}

void SystemSettingUi::on_pbAntiFlicker_clicked()
{
    togglePage(anti_flicker_ui_.get());
}

void SystemSettingUi::on_pbLanguage_clicked()
{
    togglePage(language_ui_.get());
}

void SystemSettingUi::on_pbControl_clicked()
{
    togglePage(control_ui_.get());
}

// The pointer is on the row when the button is clicked, so the row's hover has usually opened
// the page beside it already: the click moves it under the pane and holds it there, and only
// a click on a page the button opened closes it. A screen too short for the pane and the page
// one above the other keeps the page beside its row, where the hover showed it, rather than
// over the pane's other rows; level with the row's top, or with its bottom when the row is
// near the screen's bottom.
void SystemSettingUi::on_pbForMore_clicked()
{
    if (more_ui_->isVisible() && more_ui_->isHeld()) {
        more_ui_->close();
        return;
    }
    const QRect pane = frameGeometry();
    const QRect row = globalRect(ui_->wMore);
    const QSize size = more_ui_->frameGeometry().size();
    const QRect below(QPoint(pane.left(), pane.bottom() + 1), size);
    const QRect above(QPoint(pane.left(), pane.top() - kTitleBarGap - size.height()), size);
    const QRect right(QPoint(row.right() + 1 + kPageGap, row.top()), size);
    const QRect left(QPoint(row.left() - kPageGap - size.width(), row.top()), size);
    const QPoint up(0, row.height() - size.height());
    more_ui_->setRow(row);
    more_ui_->move(ScreenPlacement::place(
                       row, {below, above, right, left, right.translated(up), left.translated(up)},
                       ScreenPlacement::availableAreas())
                       .topLeft());
    more_ui_->show();
    more_ui_->hold(this);
}

SettingsPage* SystemSettingUi::pageOfRow(QObject* row) const
{
    if (row == ui_->wAntiFlicker)
        return anti_flicker_ui_.get();
    if (row == ui_->wLanguage)
        return language_ui_.get();
    if (row == ui_->wControl)
        return control_ui_.get();
    if (row == ui_->wMore)
        return more_ui_.get();
    return nullptr;
}

// A hover-leave event carries no position of its own, so the rule asks where the pointer
// is now, just past the edge it crossed. Leaving through the edge the page is on leads onto
// the page; a held page judges the pointer itself.
bool SystemSettingUi::eventFilter(QObject* watched, QEvent* event)
{
    SettingsPage* page = pageOfRow(watched);
    if (page && event->type() == QEvent::HoverEnter && !page->isVisible()) {
        showWidget(page, static_cast<QWidget*>(watched));
    } else if (page && event->type() == QEvent::HoverLeave && page->isHeld()) {
        page->lookAtPointer();
    } else if (page && event->type() == QEvent::HoverLeave) {
        auto* row = static_cast<QWidget*>(watched);
        const QPoint pos = row->mapFromGlobal(QCursor::pos());
        const bool through_side
            = page->isRightOfRow() ? pos.x() > row->rect().right() - 10 : pos.x() < 10;
        const bool towards_page = pos.y() > 10 && through_side && pos.y() < row->height() - 10;
        if (!towards_page)
            page->hide();
    }
    return QWidget::eventFilter(watched, event);
}

void SystemSettingUi::setUpgradeTimeoutMs(int ms)
{
    upgrade_timeout_ms_ = ms;
    firmware_update_->setUpgradeTimeoutMs(ms);
}

void SystemSettingUi::setRegistry(kalo::pc::UvcDevices* registry)
{
    firmware_update_->setRegistry(registry);
    more_ui_->setRegistry(registry);
}

void SystemSettingUi::on_pbFirmwareUpdate_clicked()
{
    if (!cur_uvc_dev_) {
        showNoDeviceDialog();
        return;
    }
    // Answered in onUgCheckResultProcess once the cloud has spoken.
    update_product_info_ = cur_uvc_dev_->productInfo();
    update_check_->start(cur_uvc_dev_);
}

bool SystemSettingUi::showDownload(const QString& title)
{
    download_progress_.reset();
    download_progress_.setTitle(title);
    return download_progress_.exec() == QDialog::Accepted;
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
    if (!firmware_update_->startDownload(update_product_info_))
        return;
    const bool downloaded = showDownload(tr("Downloading Firmware"));
    firmware_update_->stopDownload();
    if (!downloaded)
        return;

    upgrade_progress_ = std::make_unique<UpgradeProgress>(upgrade_timeout_ms_, nullptr);
    if (cur_uvc_dev_)
        upgrade_progress_->setDevUuid(cur_uvc_dev_->dev_uuid_);
    connect(firmware_update_, &FirmwareUpdateFlow::upgradeProgress, upgrade_progress_.get(),
            &UpgradeProgress::onUpgradeProgressUpdate);
    connect(firmware_update_, &FirmwareUpdateFlow::readingBack, upgrade_progress_.get(),
            &UpgradeProgress::onReadingBack);
    // Answered by onUpgradeNotified or onUpgradeNotifyFailed.
    firmware_update_->requestUpgrade(cur_uvc_dev_, cur_worker_);
}

void SystemSettingUi::onUpgradeNotified()
{
    if (!upgrade_progress_)
        return;
    upgrade_progress_->exec();
    upgrade_progress_.reset();
}

void SystemSettingUi::onUpgradeNotifyFailed(const QString& title, const QString& text)
{
    upgrade_progress_.reset();
    MsgInfoUi(title, text).exec();
}

void SystemSettingUi::on_pbSoftwareUpdate_clicked()
{
    onSoftwareNeedUpgrade();
}

void SystemSettingUi::onSoftwareNeedUpgrade()
{
    // The question and the download would meet another download in the one dialog; an image
    // being handed over is about to end the application.
    if (firmware_update_->isDownloading() || software_update_->isDownloading()
        || software_update_->isHandingOver()) {
        qCWarning(lcUser) << "Downloader busy, software check skipped";
        return;
    }
    // Answered in onSoftwareChecked once the cloud has spoken.
    software_update_->check();
}

void SystemSettingUi::onSoftwareChecked(bool newer, const QString& question)
{
    if (!newer)
        return;
    ui_->pbSoftwareUpdate->show();
    MsgInfoUi dialog(tr("Software upgrade info"), question);
    dialog.addButton(QMessageBox::No | QMessageBox::Yes);
    if (dialog.exec() != QMessageBox::Yes) {
        qCInfo(lcUser) << "Upgrade canceled";
        return;
    }
    if (!software_update_->startDownload())
        return;
    const bool downloaded = showDownload(tr("Downloading Software"));
    software_update_->stopDownload();
    if (!downloaded)
        return;
    // Answered in onSoftwareHandedOver once the tool has taken the image or turned it down.
    software_update_->handOver(opener_);
}

void SystemSettingUi::onSoftwareHandedOver(bool opened, const QString& image_path)
{
    if (opened) {
        emit quitRequested();
        return;
    }
    MsgInfoUi(tr("Software upgrade info"),
              tr("The installer could not be opened. The downloaded software is at:\n%1")
                  .arg(PathText::makeWrappable(image_path)))
        .exec();
}

void SystemSettingUi::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
        ui_->lbCurrAntiFlicker->setText(antiFlickerName(GlobalParams::get().anti_flicker_type));
        showSwitches();
    }
    QWidget::changeEvent(event);
}

void SystemSettingUi::closeEvent(QCloseEvent* event)
{
    emit sendSettingEvent(SETTING_CLOSED);
    more_ui_->close();
    event->accept();
}
