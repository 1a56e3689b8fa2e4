/*
 * Turns gamepad events into gimbal movement, a zoom ratio and one-off actions. An event updates
 * the Pad entry of its device, after which the combined state is worked out anew: updateSteering()
 * picks the one pad that drives the motion model, and updateZoomVelocity() adds up the zoom
 * deflections of all pads. The ratio is integrated over the source's clock, with a timer that runs
 * only while the velocity is not zero. Unplugging a pad goes through the same two methods, so its
 * last deflection does not linger.
 */
#include "gamepad/GamepadControl.h"

#include "gamepad/GamepadLog.h"
#include "gamepad/GamepadSource.h"
#include "motion/MotionModel.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kalo::pc {

namespace {

// Axis and trigger values come from a driver; anything but a number within the travel is
// taken as the nearest end, or as rest.
double sane(double value, double lo, double hi)
{
    // For a range of -1 to 1, 1.7 becomes 1, while NaN and the infinities become 0. NaN has to be
    // caught first, since clamp() would let it through and it would spread into the sums.
    return std::isfinite(value) ? std::clamp(value, lo, hi) : 0.0;
}

bool isTrigger(GamepadButton button)
{
    return button == GamepadButton::L2 || button == GamepadButton::R2;
}

} // namespace

GamepadControl::GamepadControl(std::unique_ptr<GamepadSource> source, MotionModel* motion,
                               const GamepadSettings& settings, Actions actions, QObject* parent)
    : QObject(parent)
    , source_(std::move(source))
    , motion_(motion)
    , settings_(settings)
    , response_(settings.dead_zone, settings.curve)
    , actions_(std::move(actions))
{
    GamepadSource* s = source_.get();
    connect(s, &GamepadSource::padDisconnected, this, &GamepadControl::onDisconnected);
    connect(s, &GamepadSource::axisMoved, this, &GamepadControl::onAxis);
    connect(s, &GamepadSource::buttonPressed, this, &GamepadControl::onPressed);
    connect(s, &GamepadSource::buttonReleased, this, &GamepadControl::onReleased);
    zoom_timer_.setInterval(kZoomTickMs);
    connect(&zoom_timer_, &QTimer::timeout, this, [this] {
        // Brought up to date first, so that the report carries the ratio of this moment and not of
        // the last tick.
        advanceZoom();
        reportZoom(false);
    });
    zoom_at_ms_ = s->nowMs();
}

GamepadControl::~GamepadControl()
{
    // Ends the hold that updateSteering() placed on the motion model, which outlives this object's
    // interest in it; without a hold there is nothing to release.
    if (steering_ && motion_)
        motion_->release(MotionInput::Gamepad);
}

void GamepadControl::setZoomRatio(double ratio)
{
    if (isZooming() || !std::isfinite(ratio))
        return;
    zoom_ = std::clamp(ratio, kMinZoom, kMaxZoom);
    // Set along with zoom_, so that a ratio given by the owner is not reported back to it as a
    // change.
    reported_zoom_ = zoom_;
}

// Finds the entry of a device or creates it at its first event. Null means that kMaxPads are
// followed already and the event is to be dropped.
GamepadControl::Pad* GamepadControl::padOf(int device)
{
    const auto found = pads_.find(device);
    if (found != pads_.end())
        return &found->second;
    if (pads_.size() >= static_cast<std::size_t>(kMaxPads)) {
        // Logged once rather than for each event of the extra pad; a followed pad that leaves
        // makes room and arms the warning again.
        if (!warned_pads_)
            qCWarning(lcGamepad) << "Gamepad" << device << "ignored: already following" << kMaxPads
                                 << "pads";
        warned_pads_ = true;
        return nullptr;
    }
    return &pads_[device];
}

bool GamepadControl::zoomsWithTriggers() const
{
    return settings_.zoom_input == GamepadSettings::ZoomInput::Triggers;
}

void GamepadControl::onDisconnected(int device)
{
    const auto pad = pads_.find(device);
    if (pad == pads_.end())
        return;
    // Remembered because updateSteering() may hand over to another deflected pad; the message
    // below is only for the case where none took over.
    const bool was_steering = steering_;
    pads_.erase(pad);
    warned_pads_ = false;
    updateSteering();
    updateZoomVelocity();
    if (was_steering && !steering_)
        qCInfo(lcGamepad) << "Gamepad" << device << "gone while steering; the gimbal stops";
}

void GamepadControl::onAxis(int device, GamepadAxis axis, double value)
{
    Pad* found = padOf(device);
    if (!found)
        return;
    Pad& pad = *found;
    const double v = sane(value, -1.0, 1.0);
    switch (axis) {
    case GamepadAxis::LeftX:
        pad.left_x = v;
        updateStick(pad);
        break;
    case GamepadAxis::LeftY:
        pad.left_y = v;
        updateStick(pad);
        break;
    case GamepadAxis::RightY:
        pad.right_y = v;
        updateZoomVelocity();
        break;
    case GamepadAxis::RightX:
        break;
    }
}

void GamepadControl::onPressed(int device, GamepadButton button, double value)
{
    Pad* found = padOf(device);
    if (!found)
        return;
    Pad& pad = *found;
    // Triggers that zoom are handled by depth and never reach runAction(), so an action assigned
    // to one does not run in this mode.
    if (zoomsWithTriggers() && isTrigger(button)) {
        (button == GamepadButton::L2 ? pad.left_trigger : pad.right_trigger)
            = sane(value, 0.0, 1.0);
        updateZoomVelocity();
        return;
    }
    // Analogue buttons are reported again as they go deeper: only the first press acts.
    if (!pad.down.insert(button).second)
        return;
    runAction(button);
}

void GamepadControl::onReleased(int device, GamepadButton button)
{
    // Looked up directly, because padOf() would create an entry for a pad that is not followed.
    const auto found = pads_.find(device);
    if (found == pads_.end())
        return;
    Pad& pad = found->second;
    if (zoomsWithTriggers() && isTrigger(button)) {
        (button == GamepadButton::L2 ? pad.left_trigger : pad.right_trigger) = 0.0;
        updateZoomVelocity();
        return;
    }
    pad.down.erase(button);
}

void GamepadControl::runAction(GamepadButton button)
{
    // A setting that holds None would otherwise match here and run its action.
    if (button == GamepadButton::None)
        return;
    // The tests are independent, so a button assigned twice runs both actions. Presets are
    // numbered from 1 for the callback: presets[0] recalls preset 1.
    for (int i = 0; i < GamepadSettings::kPresetButtons; ++i) {
        if (settings_.presets[i] == button && actions_.recall_preset)
            actions_.recall_preset(i + 1);
    }
    if (settings_.gimbal_reset == button && actions_.reset_gimbal)
        actions_.reset_gimbal();
    if (settings_.tracking == button && actions_.toggle_tracking)
        actions_.toggle_tracking();
}

void GamepadControl::updateStick(Pad& pad)
{
    // Only leaving rest earns a new order number. If any movement did, two pads held at once would
    // take the gimbal from each other with each event.
    const bool was_at_rest = pad.pan == 0.0 && pad.tilt == 0.0;
    // The stick's Y grows downwards, as the gimbal's tilt does.
    response_.shapeStick(pad.left_x, pad.left_y, pad.pan, pad.tilt);
    if (was_at_rest && (pad.pan != 0.0 || pad.tilt != 0.0))
        pad.moved_order = ++move_count_;
    updateSteering();
}

// One pad steers at a time: the one whose stick left rest last, so a second pad taking over
// does not add its speed to the first's, and the first steers again once the second lets go.
void GamepadControl::updateSteering()
{
    // Example: pad A leaves rest with order 1, then pad B with order 2, so B steers. When B
    // returns to rest, A is the only one deflected and steers again with its present values,
    // without having to move.
    const Pad* steering = nullptr;
    for (const auto& [device, pad] : pads_) {
        if ((pad.pan != 0.0 || pad.tilt != 0.0)
            && (!steering || pad.moved_order > steering->moved_order))
            steering = &pad;
    }
    if (!motion_)
        return;
    if (!steering) {
        if (steering_) {
            steering_ = false;
            held_pan_ = 0.0;
            held_tilt_ = 0.0;
            motion_->release(MotionInput::Gamepad);
        }
        return;
    }
    // This runs after stick events of any pad, so an unchanged pair, as when a pad that is not
    // steering moves, is not sent again.
    if (steering_ && steering->pan == held_pan_ && steering->tilt == held_tilt_)
        return;
    steering_ = true;
    held_pan_ = steering->pan;
    held_tilt_ = steering->tilt;
    motion_->hold(MotionInput::Gamepad, held_pan_, held_tilt_);
}

// Pads zooming at once add up, within the rate a single pad at full deflection has.
void GamepadControl::updateZoomVelocity()
{
    double deflection = 0.0;
    for (const auto& [device, pad] : pads_) {
        switch (settings_.zoom_input) {
        case GamepadSettings::ZoomInput::RightStick:
            // Pushed forwards (up, negative Y) zooms in.
            deflection -= response_.shapeAxis(pad.right_y);
            break;
        case GamepadSettings::ZoomInput::Triggers:
            deflection
                += response_.shapeAxis(pad.right_trigger) - response_.shapeAxis(pad.left_trigger);
            break;
        case GamepadSettings::ZoomInput::None:
            break;
        }
    }
    // The sum is limited before the rate is applied: deflections of 0.8 and 0.6 add up to 1.4,
    // count as 1 and give exactly zoom_rate.
    const double velocity = std::clamp(deflection, -1.0, 1.0) * settings_.zoom_rate;
    if (velocity == zoom_velocity_)
        return;
    // The time up to now has to be counted at the old velocity before the new one replaces it.
    advanceZoom();
    zoom_velocity_ = velocity;
    if (velocity != 0.0) {
        if (!zoom_timer_.isActive())
            zoom_timer_.start();
        return;
    }
    // zoom_ is already current from advanceZoom() above, so the final report needs no further
    // tick.
    zoom_timer_.stop();
    reportZoom(true);
}

void GamepadControl::advanceZoom()
{
    const qint64 now = source_->nowMs();
    // A clock that steps back counts as no time, and the later mark is kept: from 5000, a reading
    // of 4900 adds nothing and 5100 then adds 100 ms. At a velocity of 0.5, those 100 ms change
    // the ratio by 0.05.
    const qint64 elapsed = std::max<qint64>(0, now - zoom_at_ms_);
    zoom_at_ms_ = std::max(zoom_at_ms_, now);
    zoom_ = std::clamp(zoom_ + zoom_velocity_ * static_cast<double>(elapsed) / 1000.0, kMinZoom,
                       kMaxZoom);
}

// The last report of a zoom movement goes out however small it is, so the owner ends on
// exactly where the pad stopped.
void GamepadControl::reportZoom(bool final_report)
{
    const double change = std::fabs(zoom_ - reported_zoom_);
    // Steps below kZoomStep are not lost: reported_zoom_ stays put until a report goes out, so
    // slow movement adds up to one. No change means no report, even at the end.
    if (change == 0.0 || (!final_report && change < kZoomStep))
        return;
    reported_zoom_ = zoom_;
    if (actions_.set_zoom)
        actions_.set_zoom(zoom_);
}

} // namespace kalo::pc
