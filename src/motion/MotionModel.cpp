#include "motion/MotionModel.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kalo::pc {

namespace {

constexpr double kEpsilon = 1e-9;
constexpr int kMaxRampMs = 10000;
constexpr double kMaxSpeed = 1000.0;

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool isZero(double v)
{
    return std::abs(v) < kEpsilon;
}

double clampDeflection(double v)
{
    return std::isfinite(v) ? std::clamp(v, -1.0, 1.0) : 0.0;
}

double approach(double from, double to, double step)
{
    return from < to ? std::min(from + step, to) : std::max(from - step, to);
}

// The control API sends timed moves and explicit nudges; only hands make taps.
bool makesTaps(int index)
{
    return index != static_cast<int>(MotionInput::Api);
}

} // namespace

MotionModel::MotionModel(Sender sender, QObject* parent)
    : QObject(parent)
    , sender_(std::move(sender))
    , clock_(steadyMs)
    , timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &MotionModel::tick);
}

// No zero frame here: the sender may reach a camera that is already gone. Owners stop first.
MotionModel::~MotionModel() = default;

void MotionModel::setSettings(const MotionSettings& settings)
{
    const qint64 t = clock_();
    catchUp(t);
    settings_ = settings;
    settings_.ramp_ms = std::clamp(settings.ramp_ms, 1, kMaxRampMs);
    const auto speed = [](double v, double fallback) {
        return std::isfinite(v) && v > 0.0 ? std::min(v, kMaxSpeed) : fallback;
    };
    settings_.max_pan_speed = speed(settings.max_pan_speed, MotionSettings().max_pan_speed);
    settings_.max_tilt_speed = speed(settings.max_tilt_speed, MotionSettings().max_tilt_speed);
    wake();
}

void MotionModel::setZoom(double ratio)
{
    if (!std::isfinite(ratio))
        return;
    catchUp(clock_());
    zoom_ = std::clamp(ratio, 1.0, 2.0);
    wake();
}

void MotionModel::hold(MotionInput input, double pan, double tilt)
{
    holdFor(input, pan, tilt, -1);
}

// A timed move ends duration_ms from now, a hold (-1) when let go; the end is set before the
// model wakes, so that the first tick is already planned around it.
void MotionModel::holdFor(MotionInput input, double pan, double tilt, int duration_ms)
{
    pan = clampDeflection(pan);
    tilt = clampDeflection(tilt);
    if (isZero(pan) && isZero(tilt)) {
        release(input);
        return;
    }
    const qint64 t = clock_();
    catchUp(t);
    Held& h = held_[static_cast<size_t>(input)];
    if (!h.active) {
        h.active = true;
        h.since = t;
        h.order = ++order_;
    }
    h.until = duration_ms < 0 ? -1 : t + duration_ms;
    h.pan = pan;
    h.tilt = tilt;
    nudge_until_ = -1;
    wake();
}

void MotionModel::release(MotionInput input)
{
    const auto index = static_cast<int>(input);
    Held& h = held_[static_cast<size_t>(index)];
    if (!h.active)
        return;
    const qint64 t = clock_();
    catchUp(t);
    const bool tap = settings_.nudge && makesTaps(index) && h.until < 0 && t - h.since < kTapMs;
    h.active = false;
    // A tap ends as a step of fixed length and stops at once: with the ramp it ran at nudge
    // speed from its first frame, without it at the speed it had.
    if (tap && steering() < 0) {
        const double share = settings_.ramp ? kNudgeSpeedShare : 1.0;
        nudge_pan_ = h.pan * share;
        nudge_tilt_ = h.tilt * share;
        nudge_until_ = std::max(h.since + kNudgeMs, t);
    }
    wake();
}

void MotionModel::nudge(double pan, double tilt)
{
    pan = clampDeflection(pan);
    tilt = clampDeflection(tilt);
    // Something held steers; a step on top of it would be lost in its motion anyway.
    if (steering() >= 0 || (isZero(pan) && isZero(tilt)))
        return;
    const qint64 t = clock_();
    catchUp(t);
    nudge_pan_ = pan * kNudgeSpeedShare;
    nudge_tilt_ = tilt * kNudgeSpeedShare;
    nudge_until_ = t + kNudgeMs;
    wake();
}

void MotionModel::moveFor(MotionInput input, double pan, double tilt, int duration_ms)
{
    if (duration_ms <= 0) {
        release(input);
        return;
    }
    holdFor(input, pan, tilt, std::min(duration_ms, kMaxMoveForMs));
}

void MotionModel::stopAll()
{
    for (Held& h : held_)
        h.active = false;
    nudge_until_ = -1;
    tilt_ = 0.0;
    pan_ = 0.0;
    timer_->stop();
    next_tick_at_ = -1;
    // A stop goes out at once, even inside the frame period: it is the one frame that must
    // not wait, and a second one cannot follow since nothing moves any more.
    if (sent_moving_) {
        sendFrame(clock_(), 0.0, 0.0);
        emit stopped();
    }
}

bool MotionModel::isMoving() const
{
    return steering() >= 0 || nudge_until_ >= 0 || !isZero(tilt_) || !isZero(pan_) || sent_moving_;
}

void MotionModel::setClock(Clock clock)
{
    clock_ = clock ? std::move(clock) : Clock(steadyMs);
}

void MotionModel::setAutoTick(bool on)
{
    auto_tick_ = on;
    if (!on)
        timer_->stop();
}

void MotionModel::tick()
{
    const qint64 t = clock_();
    advanceSpeeds(t);
    bool stopped_now = false;
    if (!ever_sent_ || t - sent_at_ >= kFramePeriodMs) {
        if (!isZero(tilt_) || !isZero(pan_)) {
            const bool changed
                = std::abs(tilt_ - sent_tilt_) > kEpsilon || std::abs(pan_ - sent_pan_) > kEpsilon;
            if (!sent_moving_)
                emit starting();
            if (!sent_moving_ || changed || t - sent_at_ >= kKeepAliveMs)
                sendFrame(t, tilt_, pan_);
        } else if (sent_moving_ && steering() < 0 && nudge_until_ < 0) {
            // Passing through zero on a reversal is no stop; the next frame moves again.
            sendFrame(t, 0.0, 0.0);
            stopped_now = true;
        }
    }
    schedule(t);
    if (stopped_now)
        emit stopped();
}

int MotionModel::steering() const
{
    int best = -1;
    for (int i = 0; i < static_cast<int>(held_.size()); ++i) {
        const Held& h = held_[static_cast<size_t>(i)];
        if (h.active && (best < 0 || h.order > held_[static_cast<size_t>(best)].order))
            best = i;
    }
    return best;
}

// With nudges and the ramp on, a hold starts at nudge speed, so a tap moves the same small
// step however long it lasted, and a longer hold ramps on from there.
bool MotionModel::inNudgeWindow(int index, qint64 now) const
{
    const Held& h = held_[static_cast<size_t>(index)];
    return settings_.nudge && settings_.ramp && makesTaps(index) && h.until < 0
           && now - h.since < kTapMs;
}

double MotionModel::panLimit() const
{
    return settings_.max_pan_speed / (settings_.zoom_scaling ? zoom_ : 1.0);
}

double MotionModel::tiltLimit() const
{
    return settings_.max_tilt_speed / (settings_.zoom_scaling ? zoom_ : 1.0);
}

// Brings the speeds up to now under the inputs as they were, before an input changes them.
// From rest the clock starts one period back, so the first frame already carries a step.
void MotionModel::catchUp(qint64 now)
{
    if (isMoving())
        advanceSpeeds(now);
    else
        updated_at_ = now - kFramePeriodMs;
}

void MotionModel::advanceSpeeds(qint64 now)
{
    const qint64 dt = std::max<qint64>(0, now - updated_at_);
    updated_at_ = now;
    for (Held& h : held_) {
        if (h.active && h.until >= 0 && now >= h.until)
            h.active = false;
    }
    bool at_once = !settings_.ramp;
    if (nudge_until_ >= 0 && now >= nudge_until_) {
        nudge_until_ = -1;
        at_once = true;
    }
    double pan = 0.0;
    double tilt = 0.0;
    const int s = steering();
    if (s >= 0) {
        const Held& h = held_[static_cast<size_t>(s)];
        const bool window = inNudgeWindow(s, now);
        const double share = window ? kNudgeSpeedShare : 1.0;
        pan = h.pan * share;
        tilt = h.tilt * share;
        at_once = !settings_.ramp || window;
    } else if (nudge_until_ >= 0) {
        pan = nudge_pan_;
        tilt = nudge_tilt_;
        at_once = true;
    }
    const double pan_limit = panLimit();
    const double tilt_limit = tiltLimit();
    double target_pan = pan * pan_limit * (settings_.invert_pan ? -1.0 : 1.0);
    double target_tilt = tilt * tilt_limit * (settings_.invert_tilt ? -1.0 : 1.0);
    if (at_once) {
        pan_ = target_pan;
        tilt_ = target_tilt;
    } else {
        const double per_ms = 1.0 / settings_.ramp_ms;
        pan_ = approach(pan_, target_pan, pan_limit * per_ms * static_cast<double>(dt));
        tilt_ = approach(tilt_, target_tilt, tilt_limit * per_ms * static_cast<double>(dt));
    }
    if (isZero(pan_))
        pan_ = 0.0;
    if (isZero(tilt_))
        tilt_ = 0.0;
}

void MotionModel::sendFrame(qint64 now, double tilt, double pan)
{
    sent_tilt_ = tilt;
    sent_pan_ = pan;
    sent_at_ = now;
    ever_sent_ = true;
    sent_moving_ = !isZero(tilt) || !isZero(pan);
    if (sender_)
        sender_(tilt, pan);
}

// The next tick is the next frame period, or sooner when a keep-alive, a nudge's end or a
// timed move's end is due, so that those are punctual.
void MotionModel::schedule(qint64 now)
{
    if (!isMoving()) {
        next_tick_at_ = -1;
        timer_->stop();
        return;
    }
    qint64 next = now + kFramePeriodMs;
    if (now - sent_at_ < kFramePeriodMs)
        next = sent_at_ + kFramePeriodMs;
    const auto sooner = [&next, now](qint64 at) {
        if (at > now)
            next = std::min(next, at);
    };
    if (sent_moving_)
        sooner(sent_at_ + kKeepAliveMs);
    if (nudge_until_ >= 0)
        sooner(nudge_until_);
    for (int i = 0; i < static_cast<int>(held_.size()); ++i) {
        const Held& h = held_[static_cast<size_t>(i)];
        if (h.active && h.until >= 0)
            sooner(h.until);
        if (h.active && inNudgeWindow(i, now))
            sooner(h.since + kTapMs);
    }
    next_tick_at_ = next;
    if (auto_tick_)
        timer_->start(static_cast<int>(next - now));
}

// An input change answers at once when the frame period allows, else on the next tick.
void MotionModel::wake()
{
    const qint64 t = clock_();
    if (!ever_sent_ || t - sent_at_ >= kFramePeriodMs)
        tick();
    else
        schedule(t);
}

} // namespace kalo::pc
