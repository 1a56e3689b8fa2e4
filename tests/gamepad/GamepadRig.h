#pragma once

#include "gamepad/GamepadControl.h"
#include "gamepad/ReplayGamepadSource.h"
#include "motion/MotionModel.h"

#include <QList>
#include <QStringList>

#include <memory>

// A control on a replayed timeline steering a motion model that runs on the timeline's
// clock and is ticked by hand, with every frame the model sends and every action the control
// calls recorded.
struct GamepadRig
{
    struct Frame
    {
        qint64 at_ms;
        double tilt;
        double pan;
    };

    explicit GamepadRig(const kalo::pc::GamepadSettings& settings = kalo::pc::GamepadSettings(),
                        const kalo::pc::MotionSettings& motion_settings = instantMotion())
        : source(new kalo::pc::ReplayGamepadSource)
        , motion([this](double tilt, double pan) {
            frames.append({last_ms, tilt, pan});
            if (forward)
                forward(tilt, pan);
        })
    {
        // The source goes with the control; the clock then stands where it was.
        motion.setClock([this] {
            if (control)
                last_ms = source->nowMs();
            return last_ms;
        });
        motion.setAutoTick(false);
        motion.setSettings(motion_settings);
        kalo::pc::GamepadControl::Actions actions;
        actions.set_zoom = [this](double ratio) { zooms.append(ratio); };
        actions.recall_preset = [this](int n) { calls << QStringLiteral("preset %1").arg(n); };
        actions.reset_gimbal = [this] { calls << QStringLiteral("reset"); };
        actions.toggle_tracking = [this] { calls << QStringLiteral("tracking"); };
        control = std::make_unique<kalo::pc::GamepadControl>(
            std::unique_ptr<kalo::pc::GamepadSource>(source), &motion, settings, actions);
    }

    // Full speed at once, no taps: the speeds sent are the stick's shaped deflection times
    // the limit, as soon as the model ticks.
    static kalo::pc::MotionSettings instantMotion()
    {
        kalo::pc::MotionSettings s;
        s.ramp = false;
        s.nudge = false;
        s.zoom_scaling = false;
        return s;
    }

    // The timeline played to end_ms, the model ticked every frame period on the way, as its
    // own timer would.
    void play(const QList<kalo::pc::GamepadEvent>& events, qint64 end_ms)
    {
        source->append(events);
        for (qint64 t = source->nowMs(); t <= end_ms; t += kalo::pc::MotionModel::kFramePeriodMs) {
            source->advanceTo(t);
            motion.tick();
        }
        source->advanceTo(end_ms);
        motion.tick();
    }

    kalo::pc::ReplayGamepadSource* source; // owned by the control
    qint64 last_ms = 0;
    QList<Frame> frames;
    // Where frames go besides the record, as they are sent.
    kalo::pc::MotionModel::Sender forward;
    QList<double> zooms;
    QStringList calls;
    kalo::pc::MotionModel motion;
    std::unique_ptr<kalo::pc::GamepadControl> control;
};
