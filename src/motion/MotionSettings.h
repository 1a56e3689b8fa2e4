#pragma once

namespace kalo::pc {

class GlobalParams;

// How held inputs become gimbal speeds; one copy lives in the model, the window fills it from
// the [control] settings and hands a new copy over whenever the user changes one.
struct MotionSettings
{
    bool ramp = true;            // accelerate and decelerate instead of jumping
    int ramp_ms = 300;           // from rest to the full speed, and back
    bool nudge = true;           // a tap moves a small fixed step
    bool zoom_scaling = true;    // speed divided by the zoom ratio
    double max_pan_speed = 30.0; // full deflection, in the camera's speed units
    double max_tilt_speed = 30.0;
    bool invert_pan = false;
    bool invert_tilt = false;

    static MotionSettings fromParams(const GlobalParams& params);
};

} // namespace kalo::pc
