#include "user/MainUserUi.h"

#include "api/ControlApiService.h"
#include "comm/GlobalParams.h"
#include "comm/GlobalSignals.h"
#include "comm/InterfaceTranslator.h"
#include "gamepad/GamepadControl.h"
#include "gamepad/GamepadSettings.h"
#include "gamepad/QtGamepadSource.h"
#include "motion/MotionModel.h"
#include "profiles/CameraGroup.h"
#include "profiles/CameraProfiles.h"
#include "profiles/PresetBook.h"
#include "profiles/PresetNotifier.h"
#include "ui_MainUserUi.h"
#include "user/DirectionHandler.h"
#include "user/MsgInfoUi.h"
#include "user/PresetPosition.h"
#include "user/ScreenPlacement.h"
#include "user/SliderJumpStyle.h"
#include "user/UserLog.h"
#include "uvc/CameraModels.h"
#include "uvc/CameraWorker.h"
#include "uvc/UvcDevice.h"
#include "uvc/UvcDevices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>

using kalo::pc::CameraModels;
using kalo::pc::CameraProfile;
using kalo::pc::CameraProfiles;
using kalo::pc::CameraWorker;
using kalo::pc::GlobalParams;
using kalo::pc::GlobalSignals;
using kalo::pc::PresetBook;
using kalo::pc::UvcDevice;
using kalo::pc::UvcDevices;

namespace {

const char* const kControlOn = ":/source/image/icon/btn_kivucam_control_p.png";
const char* const kControlOff = ":/source/image/icon/btn_kivucam_control_n.png";
const char* const kSettingOn = ":/source/image/icon/btn_kivucam_setting_p.png";
const char* const kSettingOff = ":/source/image/icon/btn_kivucam_setting_n.png";
// Marks the list's starting-up entry, whatever language its text is in.
const char* const kStartingUpTag = "starting-up";
const char* const kActivePage = "background-color: rgb(255, 255, 255);";
const char* const kInactivePage = "background-color: rgb(0, 0, 0);";

const char* const kSliderStyle
    = "QSlider::groove:horizontal{height: 4px;background: rgb(255, 255, 255);"
      "border-radius: 2px;}"
      "QSlider::sub-page:horizontal{background: rgb(255, 0, 0);border-radius: 2px;}"
      "QSlider::add-page:horizontal{background: rgb(255, 255, 255);border-radius: 2px;}"
      "QSlider::handle:horizontal{background: rgb(255, 255, 255);width: 16px;height: 16px;"
      "margin: -6px 0;border-radius: 8px;}"
      "QSlider::handle:horizontal:disabled{background: rgb(124, 124, 124);}"
      "QSlider::handle:horizontal:focus{border: 3px solid rgb(255, 0, 0);width: 10px;"
      "height: 10px;}";

const int kPresetCount = PresetBook::kMaxPresets;
const int kPresetY = 65;
const int kPresetWidth = 150;
const int kPresetHeight = 25;
// The row as first laid out puts the add button 10 pixels left of where adding and deleting
// presets put it later.
const int kAddButtonStartX = 30;
const int kPresetStartX = 40;
// The strip the presets scroll on is as high as the row, less the scroll bar's room.
const int kPresetStripHeight = 100;
const char* const kPresetScrollStyle
    = "#presetScroll, #presetStrip{background: transparent;}"
      "QScrollBar:horizontal{height: 8px;background: rgb(40, 40, 40);border-radius: 4px;}"
      "QScrollBar::handle:horizontal{background: rgb(124, 124, 124);border-radius: 4px;"
      "min-width: 30px;}"
      "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal{width: 0px;}";

// One bit for each key, so that keys held together fit in one int: Up and Right give 1 | 8 = 9.
enum SteeringKey { KeyUp = 1, KeyDown = 2, KeyLeft = 4, KeyRight = 8 };

// Zero means that the key does not steer, and the caller then lets the event through.
int steeringBit(int key)
{
    switch (key) {
    case Qt::Key_Up:
        return KeyUp;
    case Qt::Key_Down:
        return KeyDown;
    case Qt::Key_Left:
        return KeyLeft;
    case Qt::Key_Right:
        return KeyRight;
    default:
        return 0;
    }
}

// Opposite keys held together cancel out.
void keyDirection(int held, int& dy, int& dz)
{
    // Positive dz is right and positive dy is down. Held keys of 9 (Up and Right) give dz = 1 and
    // dy = -1; 12 (Left and Right) gives 0 for both.
    dz = ((held & KeyRight) ? 1 : 0) - ((held & KeyLeft) ? 1 : 0);
    dy = ((held & KeyDown) ? 1 : 0) - ((held & KeyUp) ? 1 : 0);
}

// Slider positions 0 to 100 stand for zoom 1.0 to 2.0, so 35 becomes 1.35.
double ratioOfSlider(int value)
{
    return value / 100.0 + 1;
}

// Inverse of ratioOfSlider, rounded to the nearest step: 1.356 gives about 35.6, and floor(36.1)
// is 36. A bare cast would drop a product just under a whole number to the step below.
int sliderOfRatio(double ratio)
{
    return static_cast<int>(std::floor((ratio - 1) * 100 + 0.5));
}

// Keeps a ratio read from the camera on the slider's scale; 2.5 would otherwise map to position
// 150.
double clampRatio(double ratio)
{
    return std::clamp(ratio, 1.0, 2.0);
}

// What adding a preset reads from the camera.
struct PresetReading
{
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    double zoom = 1.0;
};

} // namespace

MainUserUi::MainUserUi(QWidget* parent)
    : MainUserUi([] { return UvcDevices::onRealBus(UvcDevices::Options::forApplication()); },
                 parent)
{
}

MainUserUi::MainUserUi(const RegistryFactory& make_registry, QWidget* parent)
    : QMainWindow(parent)
    , no_dev_text_(QT_TR_NOOP("No device connected yet"))
    , starting_up_text_(QT_TR_NOOP("Device starting up..."))
    , ui_(std::make_unique<Ui::MainUserUi>())
    , pre_pos_step_(230)
{
    onChangeLanguage(GlobalParams::get().language_type);
    ui_->setupUi(this);
    setting_ui_ = new SystemSettingUi(nullptr);
    initUI();
    initVar(make_registry);
    initTask();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
    // The window holds the focus until Tab brings it to a control, so that no control is
    // framed as focused before the user goes by keyboard.
    setFocus();
    QTimer::singleShot(500, setting_ui_, &SystemSettingUi::onSoftwareNeedUpgrade);
}

MainUserUi::~MainUserUi()
{
    deInit();
    control_api_.reset();
    // The cameras stop before the widgets that show them go.
    uvc_devices_.reset();
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

void MainUserUi::initUI()
{
    showPage(true);
    ui_->cbConnectStatus->setDuplicatesEnabled(false);
    setWindowIcon(QIcon(QStringLiteral(":/source/image/icon/kivu_icon.ico")));
    ui_->slZoom->setStyleSheet(QString::fromLatin1(kSliderStyle));
    // A widget does not own its style. The window does: it was made after the form, so it goes
    // after the slider that uses it.
    auto* jump = new SliderJumpStyle;
    jump->setParent(this);
    ui_->slZoom->setStyle(jump);
}

void MainUserUi::initVar(const RegistryFactory& make_registry)
{
    video_cfg_open_ = false;
    initMotion();
    if (GlobalParams::get().gamepad_enabled)
        useGamepadSource(std::make_unique<kalo::pc::QtGamepadSource>());
    direction_handler_ = new DirectionHandler(ui_->wGimbalDirection);
    direction_handler_->show();
    direction_handler_->setObjectName(QStringLiteral("directionPad"));
    connect(direction_handler_, &DirectionHandler::ctrlRef, this, &MainUserUi::onGimbalCtrlRef);

    connect(setting_ui_, &SystemSettingUi::sendSettingEvent, this,
            &MainUserUi::recvSignalFromSysSetting);
    connect(setting_ui_, &SystemSettingUi::quitRequested, this, &MainUserUi::onQuitProgram);
    connect(setting_ui_, &SystemSettingUi::controlSettingsChanged, this, [this] {
        motion_->setSettings(kalo::pc::MotionSettings::fromParams(GlobalParams::get()));
    });

    ui_->wPresetPosition->hide();
    // More presets than the row's width holds scroll sideways in the row's own area; the
    // label beneath shows through the transparent strip and stays where it is.
    preset_scroll_ = new QScrollArea(ui_->wPresetPosition);
    preset_scroll_->setObjectName(QStringLiteral("presetScroll"));
    preset_scroll_->setGeometry(ui_->wPresetPosition->rect());
    preset_scroll_->setFrameShape(QFrame::NoFrame);
    // Tab goes from preset to preset, not to the area they scroll in.
    preset_scroll_->setFocusPolicy(Qt::NoFocus);
    preset_scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preset_scroll_->setStyleSheet(QString::fromLatin1(kPresetScrollStyle));
    // The bar takes the rules itself too: from the area alone they never reached it, and it
    // showed the platform's light bar with arrows on the dark window.
    preset_scroll_->horizontalScrollBar()->setStyleSheet(QString::fromLatin1(kPresetScrollStyle));
    preset_strip_ = new QWidget;
    preset_strip_->setObjectName(QStringLiteral("presetStrip"));
    preset_strip_->resize(preset_scroll_->width(), kPresetStripHeight);
    preset_scroll_->setWidget(preset_strip_);
    preset_scroll_->viewport()->setAutoFillBackground(false);
    preset_strip_->setAutoFillBackground(false);
    ui_->pbPresetPositionAdd->setParent(preset_strip_);
    ui_->pbPresetPositionAdd->show();
    for (int i = 0; i < kPresetCount; ++i) {
        auto* button = new PresetPosition(i, QString(), preset_strip_);
        connect(button, &PresetPosition::moveToPrePosition, this, &MainUserUi::onMoveToPrePos);
        connect(button, &PresetPosition::sendMsg, this, &MainUserUi::recvPreposBtnMsg);
        connect(button, &PresetPosition::edited, this, [this] { writeBackPresets(); });
        connect(button, &PresetPosition::moveRequested, this, &MainUserUi::movePreset);
        pre_pos_list_.append(button);
    }
    showPresetsOf(QString());
    connect(PresetBook::get().notifier(), &kalo::pc::PresetNotifier::presetsChanged, this,
            &MainUserUi::onPresetsChanged);

    connect(&GlobalSignals::get(), &GlobalSignals::devStateUpdate, this,
            &MainUserUi::onDevStateUpdate);

    cur_uvc_dev_ = nullptr;
    // Cameras present at start are only opened by the constructor and announced once their
    // initialisation on a worker has ended, so this window shows without waiting for them.
    uvc_devices_ = make_registry();
    setting_ui_->setRegistry(uvc_devices_.get());
    connect(uvc_devices_.get(), &UvcDevices::devChanged, this, &MainUserUi::onDevChanged);
    connect(uvc_devices_.get(), &UvcDevices::startingUpChanged, this,
            &MainUserUi::onStartingUpChanged);
    onStartingUpChanged(uvc_devices_->startingUp());
}

void MainUserUi::startControlApi()
{
    control_api_
        = kalo::pc::ControlApiService::start(uvc_devices_.get(), [this](const UvcDevice* dev) {
              return dev == cur_uvc_dev_ ? motion_ : nullptr;
          });
    if (control_api_)
        followControlApi(control_api_->backend());
}

void MainUserUi::followControlApi(kalo::pc::CameraRegistryBackend* backend)
{
    // Following the same backend twice would show each change twice.
    connect(backend, &kalo::pc::CameraRegistryBackend::zoomSet, this, &MainUserUi::onApiZoomSet,
            Qt::UniqueConnection);
    connect(backend, &kalo::pc::CameraRegistryBackend::trackingSet, this,
            &MainUserUi::onApiTrackingSet, Qt::UniqueConnection);
}

bool MainUserUi::isSelected(const QString& serial) const
{
    const QString group = kalo::pc::CameraGroup::of(serial);
    return cur_uvc_dev_ && !group.isEmpty() && group == kalo::pc::CameraGroup::of(cur_serial_);
}

// The API has sent the camera its zoom and kept it in the profile: the slider only shows it.
void MainUserUi::onApiZoomSet(const QString& serial, double ratio)
{
    if (!isSelected(serial))
        return;
    showZoom(ratio);
    zoom_from_camera_ = true;
    zoom_sent_ = true;
    ui_->slZoom->setValue(sliderOfRatio(ratio));
    zoom_sent_ = false;
    zoom_from_camera_ = false;
}

void MainUserUi::onApiTrackingSet(const QString& serial, bool on)
{
    if (isSelected(serial))
        ui_->pbAiTracking->setText(on ? tr("Tap Unlock") : tr("Tap Lock"));
}

void MainUserUi::initTask()
{
    connect(setting_ui_, &SystemSettingUi::languageChanged, this, &MainUserUi::onChangeLanguage);
    connect(setting_ui_, &SystemSettingUi::videoConfigOpened, this, &MainUserUi::onOpenVideoCfg);
    // The keys steer whichever widget of this window has the focus; the slider and the
    // camera list would otherwise take the arrow keys for themselves.
    qApp->installEventFilter(this);
    // However the application ends, a moving gimbal is told to stop first.
    connect(qApp, &QCoreApplication::aboutToQuit, motion_, &kalo::pc::MotionModel::stopAll);
}

// The pad, the keys and every other steering input go through one motion model; its frames
// reach the selected camera behind the commands sent before them. Manual steering suspends
// tracking from before the first moving frame until after the zero frame.
void MainUserUi::initMotion()
{
    motion_ = new kalo::pc::MotionModel(
        [this](double tilt, double pan) {
            postToCamera([tilt, pan](UvcDevice& camera) { camera.aiGimbalSpeedCtrl(tilt, pan); });
        },
        this);
    motion_->setSettings(kalo::pc::MotionSettings::fromParams(GlobalParams::get()));
    connect(motion_, &kalo::pc::MotionModel::starting, this,
            [this] { postToCamera([](UvcDevice& camera) { camera.aiSetEnabled(false); }); });
    connect(motion_, &kalo::pc::MotionModel::stopped, this,
            [this] { postToCamera([](UvcDevice& camera) { camera.aiSetEnabled(true); }); });
}

// The pad's buttons do what the window's controls and keys do, under the same conditions: a
// preset is recalled only while the row is on and holds one at that place.
void MainUserUi::useGamepadSource(std::unique_ptr<kalo::pc::GamepadSource> source)
{
    delete gamepad_;
    kalo::pc::GamepadControl::Actions actions;
    actions.set_zoom = [this](double ratio) { ui_->slZoom->setValue(sliderOfRatio(ratio)); };
    actions.recall_preset = [this](int n) {
        const int place = n - 1;
        if (place >= 0 && place < pre_pos_list_.size() && !ui_->wPresetPosition->isHidden()
            && !pre_pos_list_[place]->isHidden())
            pre_pos_list_[place]->triggerPresetPosition();
    };
    actions.reset_gimbal = [this] { on_pbGimbalReset_clicked(); };
    actions.toggle_tracking = [this] { on_pbAiTracking_clicked(); };
    gamepad_ = new kalo::pc::GamepadControl(
        std::move(source), motion_, kalo::pc::GamepadSettings::fromParams(GlobalParams::get()),
        std::move(actions), this);
    gamepad_->setZoomRatio(ratioOfSlider(ui_->slZoom->value()));
    connect(ui_->slZoom, &QSlider::valueChanged, gamepad_,
            [this](int value) { gamepad_->setZoomRatio(ratioOfSlider(value)); });
}

void MainUserUi::stopMotion()
{
    held_keys_ = 0;
    pad_suspended_ = true;
    if (motion_)
        motion_->stopAll();
}

void MainUserUi::deInit()
{
    qApp->removeEventFilter(this);
    stopMotion();
    // The pane reports its closing while it is deleted; nothing here should react any more.
    disconnect(setting_ui_, nullptr, this, nullptr);
    delete setting_ui_;
    setting_ui_ = nullptr;
    qDeleteAll(pre_pos_list_);
    pre_pos_list_.clear();
}

// Blocks in a nested event loop until the message is closed. Cameras can come and go meanwhile, so
// a caller must not rely on a camera pointer it read before the call.
void MainUserUi::showInfoDialog(const QString& title, const QString& text)
{
    MsgInfoUi dialog(title, text);
    dialog.exec();
}

void MainUserUi::showNoDeviceDialog()
{
    showInfoDialog(tr("No Device Connected"), tr("Please insert device first and try again!"));
}

// Changes the look of the two column buttons and nothing else; showing or hiding the pane is up to
// the callers.
void MainUserUi::showPage(bool camera_control)
{
    ui_->pbCameraCtrl->setIcon(
        QIcon(QString::fromLatin1(camera_control ? kControlOn : kControlOff)));
    ui_->pbCameraCtrl->setStyleSheet(
        QString::fromLatin1(camera_control ? kActivePage : kInactivePage));
    ui_->pbSystemSetting->setIcon(
        QIcon(QString::fromLatin1(camera_control ? kSettingOff : kSettingOn)));
    ui_->pbSystemSetting->setStyleSheet(
        QString::fromLatin1(camera_control ? kInactivePage : kActivePage));
}

void MainUserUi::on_pbCameraCtrl_clicked()
{
    showPage(true);
    setting_ui_->hide();
}

void MainUserUi::on_pbSystemSetting_clicked()
{
    showPage(false);
    setting_ui_->show();
    using kalo::pc::ScreenPlacement;
    const QVector<QRect> areas = ScreenPlacement::availableAreas();
    const QSize pane = setting_ui_->frameGeometry().size();
    // A laptop screen holds the window and the pane side by side, but not with the window
    // centred: the window makes room rather than have the pane over its controls.
    const int shift = ScreenPlacement::sideRoomShift(
        frameGeometry(), pane.width(), ScreenPlacement::areaOf(frameGeometry(), areas));
    if (shift != 0)
        move(pos() + QPoint(shift, 0));
    const QRect frame = frameGeometry();
    const QRect left(QPoint(frame.left() - pane.width(), frame.top()), pane);
    const QRect right(QPoint(frame.right(), frame.top()), pane);
    setting_ui_->move(ScreenPlacement::place(frame, {left, right}, areas).topLeft());
}

void MainUserUi::recvSignalFromSysSetting(SystemSettingUi::SystemSettingEvent event)
{
    switch (event) {
    case SystemSettingUi::SETTING_CLOSED:
        on_pbCameraCtrl_clicked();
        break;
    case SystemSettingUi::PRESET_ON:
        ui_->wPresetPosition->show();
        break;
    case SystemSettingUi::PRESET_OFF:
        ui_->wPresetPosition->hide();
        break;
    default:
        break;
    }
}

void MainUserUi::postToCamera(std::function<void(UvcDevice&)> job)
{
    if (cur_worker_)
        cur_worker_->post(std::move(job));
}

template<typename Work, typename Done>
void MainUserUi::askCamera(Work work, Done done)
{
    if (!cur_worker_)
        return;
    cur_worker_->ask(this, std::move(work),
                     [this, selection = selection_, done = std::move(done)](const auto& result) {
                         if (selection == selection_)
                             done(result);
                     });
}

void MainUserUi::onDevChanged(QByteArray dev_sn, bool flag)
{
    QComboBox* list = ui_->cbConnectStatus;
    const QString serial = QString::fromLatin1(dev_sn);
    const QString name = CameraModels::displayName(serial);
    if (flag) {
        // Before the list selects it: what the selection reads of the camera then comes after
        // the profile, on the same worker.
        if (!present_serials_.contains(serial)) {
            present_serials_.insert(serial);
            reapplyProfile(serial);
        }
        const int placeholder = list->findText(tr(no_dev_text_));
        if (placeholder >= 0)
            list->removeItem(placeholder);
        if (list->findText(name) < 0)
            list->addItem(name);
        qCInfo(lcUser) << "number =" << list->count();
        return;
    }
    present_serials_.remove(serial);
    const int entry = list->findText(name);
    if (entry >= 0)
        list->removeItem(entry);
    if (uvc_devices_->cameras().isEmpty())
        list->insertItem(0, tr(no_dev_text_));
}

// Runs on the camera's worker before anything else asks of it; one line tells what it got.
void MainUserUi::reapplyProfile(const QString& serial)
{
    const CameraProfile profile = CameraProfiles::get().toReapply(serial);
    if (profile.isEmpty())
        return;
    UvcDevice* dev = nullptr;
    for (UvcDevice* camera : uvc_devices_->cameras()) {
        if (camera->dev_sn_ == serial)
            dev = camera;
    }
    CameraWorker* worker = uvc_devices_->worker(dev);
    if (!worker)
        return;
    worker->post([profile, serial](UvcDevice& camera) {
        CameraProfile applied;
        CameraProfile failed;
        if (profile.zoom) {
            CameraProfile& to
                = camera.cameraSetZoomRatio(*profile.zoom, 100, 0) == 0 ? applied : failed;
            to.zoom = profile.zoom;
        }
        if (profile.anti_flicker) {
            CameraProfile& to
                = camera.cameraSetAntiFlicker(*profile.anti_flicker) == 0 ? applied : failed;
            to.anti_flicker = profile.anti_flicker;
        }
        if (profile.tracking_lock) {
            CameraProfile& to
                = camera.aiSetTargetSelect(*profile.tracking_lock) == 0 ? applied : failed;
            to.tracking_lock = profile.tracking_lock;
        }
        if (profile.gesture_control) {
            CameraProfile& to
                = camera.aiSetGestureCtrl(*profile.gesture_control) == 0 ? applied : failed;
            to.gesture_control = profile.gesture_control;
        }
        if (!applied.isEmpty())
            qCInfo(lcUser).noquote()
                << QStringLiteral("Camera %1: re-applied %2")
                       .arg(serial, applied.describe().join(QLatin1String(", ")));
        if (!failed.isEmpty())
            qCWarning(lcUser).noquote()
                << QStringLiteral("Camera %1: could not re-apply %2")
                       .arg(serial, failed.describe().join(QLatin1String(", ")));
    });
}

// While cameras start up the list says so in an entry of its own, which is shown but cannot be
// chosen: the camera behind it takes no commands yet. It goes once they are all announced.
void MainUserUi::onStartingUpChanged(int count)
{
    QComboBox* list = ui_->cbConnectStatus;
    const int entry = list->findData(kStartingUpTag);
    if (count == 0) {
        if (entry >= 0)
            list->removeItem(entry);
        if (uvc_devices_->cameras().isEmpty() && list->findText(tr(no_dev_text_)) < 0)
            list->insertItem(0, tr(no_dev_text_));
        return;
    }
    if (entry >= 0)
        return;
    const int placeholder = list->findText(tr(no_dev_text_));
    if (placeholder >= 0)
        list->removeItem(placeholder);
    list->addItem(tr(starting_up_text_), kStartingUpTag);
    if (auto* model = qobject_cast<QStandardItemModel*>(list->model()))
        model->item(list->count() - 1)->setEnabled(false);
}

void MainUserUi::on_cbConnectStatus_currentTextChanged(const QString& text)
{
    const QString placeholder = tr(no_dev_text_);
    qCInfo(lcUser) << text << placeholder << (text == placeholder ? "true" : "false");
    if (!uvc_devices_)
        return;
    // The stop goes to the camera that was moving, before the selection changes.
    stopMotion();
    // Only the selected camera polls its status, so that one camera reports at a time.
    for (UvcDevice* dev : uvc_devices_->cameras())
        dev->selected_ = false;
    const quint64 selection = ++selection_;
    if (text.isEmpty())
        return;
    if (text == placeholder || text == tr(starting_up_text_)) {
        cur_uvc_dev_ = nullptr;
        cur_worker_ = nullptr;
        setting_ui_->setCurrentUvcDev(nullptr, nullptr);
        if (!cur_serial_.isEmpty())
            showPresetsOf(QString());
        return;
    }
    UvcDevice* dev = uvc_devices_->getDevByName(text);
    CameraWorker* worker = uvc_devices_->worker(dev);
    cur_uvc_dev_ = dev;
    cur_worker_ = worker;
    // The list is rebuilt after a language change: the same camera keeps its row as it is.
    if (const QString serial = dev ? dev->dev_sn_ : QString(); serial != cur_serial_)
        showPresetsOf(serial);
    // Identity as the camera's initialisation read it; asking again would wait on the camera.
    if (dev && dev->inited_ && !dev->dev_version_.isEmpty())
        setting_ui_->setDevVersion(dev->dev_version_);
    setting_ui_->setCurrentUvcDev(dev, worker);
    // The pane's firmware check waits for the cloud; a selection made meanwhile wins.
    if (!dev || selection != selection_)
        return;
    if (!dev->dev_info_.isEmpty())
        GlobalParams::get().setProductInfo(dev->dev_info_);
    dev->selected_ = true;
    askCamera([](UvcDevice& camera) { return clampRatio(camera.cameraGetZoomRatio()); },
              [this](double ratio) {
                  showZoom(ratio);
                  zoom_from_camera_ = true;
                  ui_->slZoom->setValue(sliderOfRatio(ratio));
                  zoom_from_camera_ = false;
              });
}

void MainUserUi::onDevStateUpdate(int ai_lock, int gesture_lock, int anti_flick, int zoom_ratio)
{
    if (!cur_uvc_dev_)
        return;
    ui_->pbAiTracking->setText(ai_lock != 0 ? tr("Tap Unlock") : tr("Tap Lock"));
    setting_ui_->setGestureCtrlState(gesture_lock);
    setting_ui_->setAntiFlickerState(anti_flick);
    // Reports lag behind the slider; only the ends are certain enough to overwrite what the
    // user set, unless the video configuration wants every report shown.
    const int zoom = std::clamp(zoom_ratio, 0, 100);
    if (video_cfg_open_ || zoom == 0 || zoom == 100) {
        showZoom(ratioOfSlider(zoom));
        zoom_from_camera_ = true;
        ui_->slZoom->setValue(zoom);
        zoom_from_camera_ = false;
    }
}

void MainUserUi::onOpenVideoCfg(bool action)
{
    // While this is true the slider follows the camera's reports, and a changed value is not sent
    // back; pressing and releasing the slider still send.
    video_cfg_open_ = action;
}

void MainUserUi::showZoom(double ratio)
{
    if (motion_)
        motion_->setZoom(ratio);
    ui_->lbZoomValue->setText(QString::number(ratio, 'f', 1) + QLatin1Char('x'));
}

void MainUserUi::sendZoom(double ratio)
{
    postToCamera([ratio](UvcDevice& camera) { camera.cameraSetZoomRatio(ratio, 100, 0); });
}

void MainUserUi::on_slZoom_sliderPressed()
{
    const double ratio = ratioOfSlider(ui_->slZoom->value());
    showZoom(ratio);
    sendZoom(ratio);
}

void MainUserUi::on_slZoom_sliderReleased()
{
    const double ratio = ratioOfSlider(ui_->slZoom->value());
    showZoom(ratio);
    sendZoom(ratio);
    noteZoom(ratio);
}

// Kept once the user lets go: a drag would otherwise write the settings file at every step.
void MainUserUi::noteZoom(double ratio)
{
    if (!zoom_from_camera_ && cur_worker_ && !cur_serial_.isEmpty())
        CameraProfiles::get().noteZoom(cur_serial_, ratio);
}

// Updates just the label during a drag. The camera gets the ratio from valueChanged, or on release
// while the video configuration is open.
void MainUserUi::on_slZoom_sliderMoved(int value)
{
    showZoom(ratioOfSlider(value));
}

void MainUserUi::on_slZoom_valueChanged(int value)
{
    const double ratio = ratioOfSlider(value);
    showZoom(ratio);
    if (!video_cfg_open_ && !zoom_sent_)
        sendZoom(ratio);
    if (!ui_->slZoom->isSliderDown())
        noteZoom(ratio);
}

void MainUserUi::on_pbAiTracking_clicked()
{
    if (!cur_uvc_dev_) {
        showNoDeviceDialog();
        return;
    }
    const bool lock = ui_->pbAiTracking->text() == tr("Tap Lock");
    ui_->pbAiTracking->setText(lock ? tr("Tap Unlock") : tr("Tap Lock"));
    if (!cur_serial_.isEmpty())
        CameraProfiles::get().noteTrackingLock(cur_serial_, lock);
    postToCamera([lock](UvcDevice& camera) { camera.aiSetTargetSelect(lock); });
}

void MainUserUi::on_pbGimbalReset_clicked()
{
    if (!cur_uvc_dev_) {
        showNoDeviceDialog();
        return;
    }
    postToCamera([](UvcDevice& camera) { camera.gimbalReset(); });
}

// The pad reports speeds scaled by ctrl_speed_ref; the model takes deflections. After a stop
// that the pad did not make (focus lost, camera switched) its reports count again only from
// its next press.
void MainUserUi::onGimbalCtrlRef(double y, double z, bool first_press)
{
    qCDebug(lcUser) << "Gimbal ctrl: y =" << y << "; z =" << z
                    << ", first_press =" << (first_press ? "true" : "false");
    if (first_press)
        pad_suspended_ = false;
    if (pad_suspended_)
        return;
    const double s = GlobalParams::get().ctrl_speed_ref;
    if (s <= 0.0 || (y == 0.0 && z == 0.0))
        motion_->release(kalo::pc::MotionInput::Pad);
    else
        motion_->hold(kalo::pc::MotionInput::Pad, z / s, y / s);
}

// Every axis gets the speed that brings it to the preset in the time the farthest one needs
// at speed_ref, so that all three arrive together. Standing at the preset already, there is
// no such time and the camera is sent the position with zero speeds. The attitude is read
// and the move sent in one job, so that the zoom the slider sends afterwards follows the move.
void MainUserUi::onMoveToPrePos(int16_t x, int16_t y, int16_t z, double speed_ref, double zoom)
{
    if (!cur_uvc_dev_)
        return;
    postToCamera([x, y, z, speed_ref](UvcDevice& camera) {
        int16_t cx = 0;
        int16_t cy = 0;
        int16_t cz = 0;
        camera.gimbalGetAttitudeInfo(cx, cy, cz);
        const double dx = int(x) - int(cx);
        const double dy = int(y) - int(cy);
        const double dz = int(z) - int(cz);
        const double m = std::max(
            {std::fabs(dx / speed_ref), std::fabs(dy / speed_ref), std::fabs(dz / speed_ref)});
        if (m > 0)
            camera.gimbalSetSpeedPosition(x, y, z, dx / m, dy / m, dz / m);
        else
            camera.gimbalSetSpeedPosition(x, y, z, 0, 0, 0);
    });
    ui_->slZoom->setValue(sliderOfRatio(zoom));
}

void MainUserUi::placePreset(PresetPosition* button, int index)
{
    button->setGeometry(kPresetStartX + pre_pos_step_ * index, kPresetY, kPresetWidth,
                        kPresetHeight);
}

int MainUserUi::shownPresets() const
{
    int shown = 0;
    while (shown < pre_pos_list_.size() && !pre_pos_list_[shown]->isHidden())
        ++shown;
    return shown;
}

void MainUserUi::layOutPresets(bool first_layout)
{
    const int shown = shownPresets();
    for (int i = 0; i < pre_pos_list_.size(); ++i) {
        pre_pos_list_[i]->row_count_ = shown;
        if (i < shown)
            placePreset(pre_pos_list_[i], i);
    }
    QPushButton* add = ui_->pbPresetPositionAdd;
    add->setGeometry((first_layout ? kAddButtonStartX : kPresetStartX) + pre_pos_step_ * shown,
                     kPresetY, kPresetWidth, kPresetHeight);
    const bool room = shown < pre_pos_list_.size();
    add->setEnabled(room);
    add->setVisible(room);
    const QWidget* last = room ? add : pre_pos_list_[shown - 1];
    preset_strip_->resize(
        std::max(preset_scroll_->width(), last->geometry().right() + kPresetStartX),
        kPresetStripHeight);
    orderFocus();
}

void MainUserUi::showPresetsOf(const QString& serial)
{
    cur_serial_ = serial;
    // A reading still on its way belongs to the row as it was.
    preset_reads_.clear();
    const QList<kalo::pc::Preset> presets = PresetBook::get().presetsOf(serial);
    for (int i = 0; i < pre_pos_list_.size(); ++i) {
        PresetPosition* button = pre_pos_list_[i];
        button->reset();
        button->setIndex(i);
        if (i >= presets.size()) {
            button->hide();
            continue;
        }
        const kalo::pc::Preset& preset = presets[i];
        button->param_.x_ = preset.x;
        button->param_.y_ = preset.y;
        button->param_.z_ = preset.z;
        button->param_.zoom_ = preset.zoom;
        button->param_.used_ = true;
        button->speed_ = preset.speed;
        button->setName(preset.name);
        button->show();
    }
    layOutPresets(true);
}

// Without a camera the row shows the global presets, and what is changed there is kept in them.
void MainUserUi::writeBackPresets()
{
    QList<kalo::pc::Preset> presets;
    for (int i = 0; i < pre_pos_list_.size(); ++i) {
        PresetPosition* button = pre_pos_list_[i];
        button->setIndex(i);
        if (button->isHidden() || !button->param_.used_)
            continue;
        kalo::pc::Preset preset;
        preset.x = button->param_.x_;
        preset.y = button->param_.y_;
        preset.z = button->param_.z_;
        preset.zoom = button->param_.zoom_;
        preset.name = button->param_.name_;
        preset.speed = button->speed_;
        presets.append(preset);
    }
    orderFocus();
    writing_presets_ = true;
    if (cur_serial_.isEmpty())
        PresetBook::get().setGlobalPresets(presets);
    else
        PresetBook::get().setPresets(cur_serial_, presets);
    writing_presets_ = false;
}

void MainUserUi::onPresetsChanged(const QString& serial)
{
    if (writing_presets_)
        return;
    const bool shown = serial.isEmpty() ? !PresetBook::get().hasOwnPresets(cur_serial_)
                                        : kalo::pc::CameraGroup::of(serial)
                                              == kalo::pc::CameraGroup::of(cur_serial_);
    if (shown)
        showPresetsOf(cur_serial_);
}

void MainUserUi::movePreset(PresetPosition* button, int to)
{
    const int from = pre_pos_list_.indexOf(button);
    const int shown = shownPresets();
    if (from < 0 || from >= shown || to < 0 || to >= shown || from == to)
        return;
    pre_pos_list_.move(from, to);
    layOutPresets(false);
    writeBackPresets();
    preset_scroll_->ensureWidgetVisible(button);
}

// Tab walks the window as it reads: the page column, the camera list and tracking, the zoom,
// the gimbal, then the preset row from left to right. Hidden controls are passed over.
void MainUserUi::orderFocus()
{
    QList<QWidget*> chain{ui_->pbCameraCtrl, ui_->pbSystemSetting, ui_->cbConnectStatus,
                          ui_->pbAiTracking, ui_->slZoom,          ui_->pbGimbalReset,
                          direction_handler_};
    for (PresetPosition* button : qAsConst(pre_pos_list_))
        chain << button;
    chain << ui_->pbPresetPositionAdd;
    for (int i = 0; i + 1 < chain.size(); ++i)
        setTabOrder(chain[i], chain[i + 1]);
}

void MainUserUi::on_pbPresetPositionAdd_clicked()
{
    const int free_index = shownPresets();
    if (free_index >= pre_pos_list_.size())
        return;
    PresetPosition* button = pre_pos_list_[free_index];
    button->reset();
    button->show();
    if (cur_worker_)
        readPreset(button);
    layOutPresets(false);
    writeBackPresets();
    QPushButton* add = ui_->pbPresetPositionAdd;
    preset_scroll_->ensureWidgetVisible(add->isHidden() ? static_cast<QWidget*>(button) : add);
}

void MainUserUi::storePresetAt(int place)
{
    if (!cur_worker_)
        return;
    if (place < shownPresets())
        readPreset(pre_pos_list_[place]);
    else
        on_pbPresetPositionAdd_clicked();
}

// The preset holds a position once the camera has told where it stands. An attitude that could
// not be read leaves the one the button held.
void MainUserUi::readPreset(PresetPosition* button)
{
    const quint64 read = ++preset_read_count_;
    preset_reads_.insert(button, read);
    PresetReading held;
    held.x = button->param_.x_;
    held.y = button->param_.y_;
    held.z = button->param_.z_;
    askCamera(
        [held](UvcDevice& camera) {
            PresetReading reading = held;
            camera.gimbalGetAttitudeInfo(reading.x, reading.y, reading.z);
            reading.zoom = clampRatio(camera.cameraGetZoomRatio());
            return reading;
        },
        [this, button, read](const PresetReading& reading) {
            if (preset_reads_.value(button) != read)
                return;
            preset_reads_.remove(button);
            button->param_.x_ = reading.x;
            button->param_.y_ = reading.y;
            button->param_.z_ = reading.z;
            button->param_.zoom_ = reading.zoom;
            button->param_.used_ = true;
            writeBackPresets();
        });
}

void MainUserUi::recvPreposBtnMsg(PresetPosition* pre_pos)
{
    const int at = pre_pos_list_.indexOf(pre_pos);
    if (at < 0)
        return;
    pre_pos->reset();
    preset_reads_.remove(pre_pos);
    pre_pos_list_.move(at, pre_pos_list_.size() - 1);
    layOutPresets(false);
    writeBackPresets();
}

void MainUserUi::onChangeLanguage(int type)
{
    if (!translator_)
        translator_ = new kalo::pc::InterfaceTranslator(this);
    // A missing file leaves the source texts, which are English.
    translator_->install(type);
}

void MainUserUi::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        qCInfo(lcUser) << "Switch language event";
        // Translating the form puts the placeholder over the first entry; announcing the
        // cameras again brings their names back, and the starting-up entry comes back in the
        // new language. The constructor may get here before the registry exists.
        const int starting_up = ui_->cbConnectStatus->findData(kStartingUpTag);
        if (starting_up >= 0)
            ui_->cbConnectStatus->removeItem(starting_up);
        ui_->retranslateUi(this);
        if (uvc_devices_) {
            uvc_devices_->notifyDevList();
            onStartingUpChanged(uvc_devices_->startingUp());
        }
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        // The key and button releases go to whichever window is active now.
        stopMotion();
    }
    QMainWindow::changeEvent(event);
}

void MainUserUi::closeEvent(QCloseEvent* event)
{
    stopMotion();
    setting_ui_->close();
    event->accept();
}

void MainUserUi::onQuitProgram()
{
    stopMotion();
    QCoreApplication::exit(0);
}

bool MainUserUi::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (handleSteeringKey(key) || handlePresetKey(key))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Keys 1 to 9, on the main keys or the keypad, recall the preset of that place in the row, and
// with Ctrl store the camera's attitude there (in a new preset at the end when the row has
// none there), if the row is on. With Alt or Meta they are left to shortcuts.
bool MainUserUi::handlePresetKey(QKeyEvent* key)
{
    const int place = key->key() - Qt::Key_1;
    if (place < 0 || place >= pre_pos_list_.size()
        || (key->modifiers() & (Qt::AltModifier | Qt::MetaModifier))
        || ui_->wPresetPosition->isHidden())
        return false;
    const bool store = key->modifiers() & Qt::ControlModifier;
    if (!store && pre_pos_list_[place]->isHidden())
        return false;
    if (key->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
        if (store)
            storePresetAt(place);
        else
            pre_pos_list_[place]->triggerPresetPosition();
    }
    return true;
}

bool MainUserUi::handleSteeringKey(QKeyEvent* key)
{
    const bool press = key->type() == QEvent::KeyPress;
    // The release and the repeats are swallowed too, so that holding Home resets once and the
    // focused widget never sees the key.
    if (key->key() == Qt::Key_Home) {
        if (press && !key->isAutoRepeat())
            on_pbGimbalReset_clicked();
        return true;
    }
    const int bit = steeringBit(key->key());
    if (bit == 0)
        return false;
    // A held key repeats as release and press pairs; the report timer already repeats.
    if (key->isAutoRepeat())
        return true;
    if (press)
        held_keys_ |= bit;
    else
        held_keys_ &= ~bit;
    steerByKeys();
    return true;
}

// The keys hold the pad's full deflection in their direction; a short press becomes the
// model's nudge. Straight directions get exact zeros on the other axis rather than the
// sine's rounding residue.
void MainUserUi::steerByKeys()
{
    int dy = 0;
    int dz = 0;
    keyDirection(held_keys_, dy, dz);
    if (dy == 0 && dz == 0) {
        motion_->release(kalo::pc::MotionInput::Keys);
        return;
    }
    const double theta = std::atan2(double(dy), double(dz));
    motion_->hold(kalo::pc::MotionInput::Keys, dz == 0 ? 0.0 : std::cos(theta),
                  dy == 0 ? 0.0 : std::sin(theta));
}
