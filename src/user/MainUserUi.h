#pragma once

#include "user/SystemSettingUi.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class DirectionHandler;
class PresetPosition;
class QKeyEvent;
class QScrollArea;

namespace kalo::pc {
class CameraRegistryBackend;
class CameraWorker;
class ControlApiService;
class GamepadControl;
class GamepadSource;
class InterfaceTranslator;
class MotionModel;
class UvcDevice;
class UvcDevices;
} // namespace kalo::pc

namespace Ui {
class MainUserUi;
}

// The application's main window: a fixed 800 x 600 dark panel with the camera controls
// (camera list, AI tracking, zoom, gimbal reset, direction pad, preset row) and the left
// column that switches to the settings pane beside it. It owns the camera registry and
// installs the translator of the interface language.
class MainUserUi : public QMainWindow
{
    Q_OBJECT
public:
    using RegistryFactory = std::function<std::unique_ptr<kalo::pc::UvcDevices>()>;

    // The cameras on the real bus.
    explicit MainUserUi(QWidget* parent);
    // The cameras of the registry that make_registry builds (on a simulated bus, say).
    MainUserUi(const RegistryFactory& make_registry, QWidget* parent);
    ~MainUserUi() override;

    void showInfoDialog(const QString& title, const QString& text);
    // Where every steering input of this window goes; other inputs (gamepad, control API)
    // steer the selected camera through it too.
    kalo::pc::MotionModel* motionModel() const { return motion_; }
    // Serves the local control API over this window's cameras, steering the selected one
    // through motionModel(); the executables call it, the window tests do not.
    void startControlApi();
    // Shows the zoom and tracking that backend sets on the selected camera as if the user had
    // set them here, without sending them to the camera again; startControlApi follows its own.
    void followControlApi(kalo::pc::CameraRegistryBackend* backend);
    // Gamepads steer, zoom and call presets, reset and tracking from this source instead of
    // the one the window made at start (the machine's pads, when the settings enable them).
    void useGamepadSource(std::unique_ptr<kalo::pc::GamepadSource> source);
    kalo::pc::GamepadControl* gamepadControl() const { return gamepad_; }

public slots:
    void recvSignalFromSysSetting(SystemSettingUi::SystemSettingEvent event);
    void recvPreposBtnMsg(PresetPosition* pre_pos);
    void onDevChanged(QByteArray dev_sn, bool flag);
    void onStartingUpChanged(int count);
    void onGimbalCtrlRef(double y, double z, bool first_press);
    void onMoveToPrePos(int16_t x, int16_t y, int16_t z, double speed_ref, double zoom);
    void onChangeLanguage(int type);
    void onOpenVideoCfg(bool action);
    void onQuitProgram();
    void onDevStateUpdate(int ai_lock, int gesture_lock, int anti_flick, int zoom_ratio);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_pbCameraCtrl_clicked();
    void on_pbSystemSetting_clicked();
    void on_slZoom_sliderPressed();
    void on_slZoom_sliderReleased();
    void on_slZoom_sliderMoved(int value);
    void on_slZoom_valueChanged(int value);
    void on_pbPresetPositionAdd_clicked();
    void on_pbAiTracking_clicked();
    void on_pbGimbalReset_clicked();
    void on_cbConnectStatus_currentTextChanged(const QString& text);

private:
    void initUI();
    void initVar(const RegistryFactory& make_registry);
    void initTask();
    void initMotion();
    void deInit();
    // Every input let go and the gimbal stopped: focus lost, window closed, camera switched.
    void stopMotion();

    void showNoDeviceDialog();
    void showPage(bool camera_control);
    void showZoom(double ratio);
    void sendZoom(double ratio);
    void writeBackPresets();
    void orderFocus();
    void placePreset(PresetPosition* button, int index);
    void readPreset(PresetPosition* button);
    // The row shows the presets of the camera with this serial number (the global ones for
    // none); changes to the row are kept for it.
    void showPresetsOf(const QString& serial);
    // Someone changed the presets of serial (empty: the global ones); the row shows them anew
    // if it shows those, unless the change is the row's own.
    void onPresetsChanged(const QString& serial);
    // The zoom and tracking a control API set on a camera, shown when it is the selected one.
    void onApiZoomSet(const QString& serial, double ratio);
    void onApiTrackingSet(const QString& serial, bool on);
    bool isSelected(const QString& serial) const;
    // Places the shown presets from the left, the add button after them while there is room.
    // The row as the window first lays it out puts the add button a little further left.
    void layOutPresets(bool first_layout);
    // Shown presets come first in pre_pos_list_, hidden ones after them.
    int shownPresets() const;
    void movePreset(PresetPosition* button, int to);
    // Puts the camera's attitude into the preset at place, or into a new one at the end when
    // there is none there.
    void storePresetAt(int place);
    // Gives a camera that has just come what the user last set on it.
    void reapplyProfile(const QString& serial);
    void noteZoom(double ratio);

    // Queues job on the selected camera's worker, behind every command sent before it, so
    // that the camera receives them in the order the user gave them; nothing without one.
    void postToCamera(std::function<void(kalo::pc::UvcDevice&)> job);
    // Runs work on the selected camera's worker and done(result) here, unless another
    // selection was made by then: an answer only ever concerns the camera it came from.
    template<typename Work, typename Done>
    void askCamera(Work work, Done done);

    // The arrow keys steer like the pad held at full deflection, Home resets the gimbal.
    bool handleSteeringKey(QKeyEvent* key);
    bool handlePresetKey(QKeyEvent* key);
    void steerByKeys();

    const char* const no_dev_text_;
    const char* const starting_up_text_;
    std::unique_ptr<Ui::MainUserUi> ui_;
    QList<PresetPosition*> pre_pos_list_;
    const int pre_pos_step_;
    QScrollArea* preset_scroll_ = nullptr;
    QWidget* preset_strip_ = nullptr;
    // The selected camera's serial number, empty with none selected.
    QString cur_serial_;
    // Cameras announced and not gone since: an announcement repeated (the list rebuilt after
    // a language change) is not an arrival.
    QSet<QString> present_serials_;
    // Set while the slider shows what the camera reported, which is not the user's choice.
    bool zoom_from_camera_ = false;
    // Set while the slider shows a zoom that another input has sent the camera already.
    bool zoom_sent_ = false;
    // Set while the row writes its presets, whose notification it need not follow.
    bool writing_presets_ = false;
    SystemSettingUi* setting_ui_ = nullptr;
    DirectionHandler* direction_handler_ = nullptr;
    std::unique_ptr<kalo::pc::UvcDevices> uvc_devices_;
    std::unique_ptr<kalo::pc::ControlApiService> control_api_;
    // Not owned: the registry deletes a camera when it leaves the bus, which can happen while
    // a handler here waits in a local event loop.
    QPointer<kalo::pc::UvcDevice> cur_uvc_dev_;
    // The selected camera's commands run here; null with no camera selected.
    QPointer<kalo::pc::CameraWorker> cur_worker_;
    // Counts the selections made, so that an answer can tell whether its own still holds.
    quint64 selection_ = 0;
    // The add whose camera reading each new preset waits for; deleting the preset or adding
    // it afresh makes a reading still in flight stale.
    QHash<PresetPosition*, quint64> preset_reads_;
    quint64 preset_read_count_ = 0;
    kalo::pc::InterfaceTranslator* translator_ = nullptr;
    bool video_cfg_open_ = false;

    kalo::pc::MotionModel* motion_ = nullptr;
    kalo::pc::GamepadControl* gamepad_ = nullptr;
    // Arrow keys held, as bits of SteeringKey.
    int held_keys_ = 0;
    // Set by a stop the pad did not make; its next press lifts it.
    bool pad_suspended_ = false;
};
