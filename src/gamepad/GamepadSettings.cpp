/*
 * Turns raw parameters into pad settings, checking each number and name by itself, so that one bad
 * entry costs only its own default. The checkers take that default from an untouched
 * GamepadSettings, which leaves the header's initialisers as the one place where defaults are set.
 */
#include "gamepad/GamepadSettings.h"

#include "comm/GlobalParams.h"
#include "gamepad/GamepadLog.h"
#include "gamepad/StickResponse.h"

#include <QDebug>

#include <cmath>

namespace kalo::pc {

namespace {

// The settings file is edited by hand; a value outside what the pad can use keeps the
// default rather than leaving a stick that never moves the gimbal or a zoom that jumps.
double checkedDouble(double value, double lo, double hi, double def, const char* key)
{
    // Both bounds are accepted: a dead zone of 0.9 passes, while 0.95 becomes 0.15.
    if (std::isfinite(value) && value >= lo && value <= hi)
        return value;
    qCWarning(lcGamepad).noquote() << "Setting gamepad/" + QLatin1String(key) << "is" << value
                                   << "; not within" << lo << "to" << hi << "; using" << def;
    return def;
}

GamepadButton checkedButton(const QString& name, GamepadButton def, const char* key)
{
    GamepadButton button = def;
    // "none" parses like any other name, so it yields None without a warning instead of falling
    // back to the default.
    if (parseGamepadButton(name, button))
        return button;
    qCWarning(lcGamepad).noquote()
        << "Setting gamepad/" + QLatin1String(key) << "names no button:" << name << "; using"
        << gamepadButtonName(def);
    return def;
}

GamepadSettings::ZoomInput checkedZoomInput(const QString& name, GamepadSettings::ZoomInput def)
{
    const QString wanted = name.trimmed().toLower();
    if (wanted == QLatin1String("right_y"))
        return GamepadSettings::ZoomInput::RightStick;
    if (wanted == QLatin1String("triggers"))
        return GamepadSettings::ZoomInput::Triggers;
    if (wanted == QLatin1String("none"))
        return GamepadSettings::ZoomInput::None;
    // The text spells out right_y, which matches the default in the header; the two have to change
    // together.
    qCWarning(lcGamepad).noquote() << "Setting gamepad/zoom_axis is" << name
                                   << "; none of right_y, triggers, none; using right_y";
    return def;
}

} // namespace

GamepadSettings GamepadSettings::fromParams(const GlobalParams& params)
{
    GamepadSettings s;
    const GamepadSettings def;
    s.enabled = params.gamepad_enabled;
    // The upper limit is the one StickResponse clamps to, so an accepted dead zone is used there
    // unchanged.
    s.dead_zone = checkedDouble(params.gamepad_dead_zone, 0.0, StickResponse::kMaxDeadZone,
                                def.dead_zone, "dead_zone");
    // The exponent stays above 0, because at 0 any push past the dead zone would count as full
    // deflection.
    s.curve = checkedDouble(params.gamepad_curve, 0.2, 5.0, def.curve, "curve");
    s.zoom_input = checkedZoomInput(params.gamepad_zoom_axis, def.zoom_input);
    s.zoom_rate = checkedDouble(params.gamepad_zoom_rate, 0.01, 10.0, def.zoom_rate, "zoom_rate");
    // These pointers, the keys below and s.presets are matched by index, so their order must
    // agree.
    const QString* preset_names[kPresetButtons]
        = {&params.gamepad_preset1, &params.gamepad_preset2, &params.gamepad_preset3,
           &params.gamepad_preset4};
    const char* preset_keys[kPresetButtons] = {"preset1", "preset2", "preset3", "preset4"};
    for (int i = 0; i < kPresetButtons; ++i)
        s.presets[i] = checkedButton(*preset_names[i], def.presets[i], preset_keys[i]);
    s.gimbal_reset = checkedButton(params.gamepad_gimbal_reset, def.gimbal_reset, "gimbal_reset");
    s.tracking = checkedButton(params.gamepad_tracking, def.tracking, "tracking");
    return s;
}

} // namespace kalo::pc
