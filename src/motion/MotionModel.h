#pragma once

#include "motion/MotionSettings.h"

#include <QObject>

#include <array>
#include <functional>

class QTimer;

namespace kalo::pc {

enum class MotionInput { Pad, Keys, Gamepad, Api };

// Turns the steering inputs (pad, arrow keys, gamepad, control API) into the speed frames the
// gimbal gets: ramps, nudges, zoom scaling, limits and inversion live here so every input
// moves the camera the same way. Frames go out on a 20 ms tick that runs only while something
// moves or ramps down, and only when the speed changed or the keep-alive is due, so a fast
// input source can never queue frames. Lives on the GUI thread; the sender must not block.
class MotionModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFramePeriodMs = 20;
    // The camera stops a gimbal that hears nothing for a while; a moving one is told again.
    static constexpr int kKeepAliveMs = 100;
    // A hold let go sooner than this is a tap, which becomes a nudge when nudges are on.
    static constexpr int kTapMs = 200;
    // A nudge runs at this share of the limit for this long: a small step, then a stop.
    static constexpr double kNudgeSpeedShare = 0.3;
    static constexpr int kNudgeMs = 160;
    static constexpr int kMaxMoveForMs = 60000;

    // tilt downwards +, pan rightwards +, in the camera's speed units (as aiGimbalSpeedCtrl).
    using Sender = std::function<void(double tilt, double pan)>;
    // Monotonic milliseconds; tests hand a clock they move themselves.
    using Clock = std::function<qint64()>;

    explicit MotionModel(Sender sender, QObject* parent = nullptr);
    ~MotionModel() override;

    void setSettings(const MotionSettings& settings);
    const MotionSettings& settings() const { return settings_; }
    void setZoom(double ratio); // 1.0 .. 2.0
    double zoom() const { return zoom_; }

    // Deflections -1..1 each (pan rightwards +, tilt downwards +), held from now on; a repeat
    // with new values steers to them. Both zero is a release.
    void hold(MotionInput input, double pan, double tilt);
    // Ramps down unless another input still steers. A hold of the pad, the keys or a gamepad
    // let go within kTapMs is a tap: with nudges on it ends as a nudge and stops at once.
    void release(MotionInput input);
    // A small step: kNudgeSpeedShare of the limit for kNudgeMs, then a stop. Ignored while
    // a hold steers.
    void nudge(double pan, double tilt);
    // A hold that lets itself go after duration_ms (at most kMaxMoveForMs); never a tap.
    void moveFor(MotionInput input, double pan, double tilt, int duration_ms);
    // Every input let go and the zero frame sent at once, even inside the frame period.
    void stopAll();
    // Something held, a nudge running, speed left, or the zero frame not yet out.
    bool isMoving() const;

    // The seams tests drive: a clock of their own, and the tick called by hand at
    // nextTickAt() instead of by the timer (setAutoTick(false)). Inputs still answer at once
    // when the frame period allows, as they do with the timer.
    void setClock(Clock clock);
    void setAutoTick(bool on);
    void tick();
    qint64 nextTickAt() const { return next_tick_at_; } // -1 while idle

signals:
    void starting(); // the first moving frame is about to go out
    void stopped();  // the zero frame went out

private:
    struct Held
    {
        bool active = false;
        double pan = 0.0;
        double tilt = 0.0;
        qint64 since = 0;  // when the hold began, for tap detection and steering order
        qint64 until = -1; // moveFor's end, -1 for a hold
        quint64 order = 0; // the latest hold to begin steers
    };

    void holdFor(MotionInput input, double pan, double tilt, int duration_ms);
    int steering() const;
    bool inNudgeWindow(int index, qint64 now) const;
    double panLimit() const;
    double tiltLimit() const;
    void catchUp(qint64 now);
    void advanceSpeeds(qint64 now);
    void sendFrame(qint64 now, double tilt, double pan);
    void schedule(qint64 now);
    void wake();

    Sender sender_;
    Clock clock_;
    QTimer* timer_;
    bool auto_tick_ = true;
    MotionSettings settings_;
    double zoom_ = 1.0;
    std::array<Held, 4> held_{};
    quint64 order_ = 0;
    // A nudge in progress: its speeds and when it ends.
    double nudge_pan_ = 0.0;
    double nudge_tilt_ = 0.0;
    qint64 nudge_until_ = -1;
    // The speeds the ramp has reached, and what went out last.
    double tilt_ = 0.0;
    double pan_ = 0.0;
    qint64 updated_at_ = 0;
    bool sent_moving_ = false;
    double sent_tilt_ = 0.0;
    double sent_pan_ = 0.0;
    qint64 sent_at_ = 0;
    bool ever_sent_ = false;
    qint64 next_tick_at_ = -1;
};

} // namespace kalo::pc
