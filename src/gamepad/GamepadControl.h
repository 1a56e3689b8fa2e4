#pragma once

#include "gamepad/GamepadInput.h"
#include "gamepad/GamepadSettings.h"
#include "gamepad/StickResponse.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace kalo::pc {

class GamepadSource;
class MotionModel;

// Turns what the pads do into camera control: the left stick steers through the motion
// model, the zoom input moves the zoom at a bounded rate, buttons call the owner's actions.
// Knows no window: the owner hands in what each action does. Lives on the source's thread.
class GamepadControl : public QObject
{
    Q_OBJECT

public:
    struct Actions
    {
        // The zoom ratio the pad asks for, kMinZoom..kMaxZoom, at most every kZoomTickMs.
        std::function<void(double ratio)> set_zoom;
        // 1-based, as the settings name them.
        std::function<void(int preset)> recall_preset;
        std::function<void()> reset_gimbal;
        std::function<void()> toggle_tracking;
    };

    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 2.0;
    // How often a moving zoom is reported; between reports it accumulates.
    static constexpr int kZoomTickMs = 50;
    // Changes smaller than the zoom slider's step are not worth a command to the camera.
    static constexpr double kZoomStep = 0.01;
    // Pads followed at once; events of further pads are ignored until one goes.
    static constexpr int kMaxPads = 16;

    // The model is not owned and may go first; the control then steers nothing.
    GamepadControl(std::unique_ptr<GamepadSource> source, MotionModel* motion,
                   const GamepadSettings& settings, Actions actions, QObject* parent = nullptr);
    // A pad still steering lets go of the gimbal.
    ~GamepadControl() override;

    // The zoom the owner shows now (slider, camera report); a pad zooming later starts from
    // it. Ignored while a pad is zooming, which would otherwise fight its own reports.
    void setZoomRatio(double ratio);
    double zoomRatio() const { return zoom_; }
    bool isSteering() const { return steering_; }
    bool isZooming() const { return zoom_velocity_ != 0.0; }
    const GamepadSettings& settings() const { return settings_; }

private:
    struct Pad
    {
        double left_x = 0.0;
        double left_y = 0.0;
        double right_y = 0.0;
        double left_trigger = 0.0;
        double right_trigger = 0.0;
        std::set<GamepadButton> down;
        // Shaped left stick, and when it last left rest: the latest pad off rest steers.
        double pan = 0.0;
        double tilt = 0.0;
        quint64 moved_order = 0;
    };

    void onDisconnected(int device);
    void onAxis(int device, GamepadAxis axis, double value);
    void onPressed(int device, GamepadButton button, double value);
    void onReleased(int device, GamepadButton button);

    // The pad's state, made on its first event; null past kMaxPads.
    Pad* padOf(int device);
    bool zoomsWithTriggers() const;
    void runAction(GamepadButton button);
    void updateStick(Pad& pad);
    void updateSteering();
    void updateZoomVelocity();
    void advanceZoom();
    void reportZoom(bool final_report);

    std::unique_ptr<GamepadSource> source_;
    QPointer<MotionModel> motion_;
    GamepadSettings settings_;
    StickResponse response_;
    Actions actions_;
    std::map<int, Pad> pads_;
    bool warned_pads_ = false;
    quint64 move_count_ = 0;
    bool steering_ = false;
    double held_pan_ = 0.0;
    double held_tilt_ = 0.0;
    double zoom_ = kMinZoom;
    double reported_zoom_ = kMinZoom;
    // Ratio per second, signed; the zoom has been brought up to zoom_at_ms_.
    double zoom_velocity_ = 0.0;
    qint64 zoom_at_ms_ = 0;
    QTimer zoom_timer_;
};

} // namespace kalo::pc
