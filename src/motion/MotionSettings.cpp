/*
 * Copies the motion parameters over as they are; MotionModel::setSettings then clamps the ramp
 * time to 1..10000 ms and swaps non-positive or non-finite speeds for the defaults.
 */
#include "motion/MotionSettings.h"

#include "comm/GlobalParams.h"

namespace kalo::pc {

MotionSettings MotionSettings::fromParams(const GlobalParams& params)
{
    MotionSettings s;
    s.ramp = params.motion_ramp;
    s.ramp_ms = params.motion_ramp_ms;
    s.nudge = params.motion_nudge;
    s.zoom_scaling = params.motion_zoom_scaling;
    s.max_pan_speed = params.max_pan_speed;
    s.max_tilt_speed = params.max_tilt_speed;
    s.invert_pan = params.invert_pan;
    s.invert_tilt = params.invert_tilt;
    return s;
}

} // namespace kalo::pc
