#pragma once

#include "gamepad/GamepadInput.h"

#include <array>

namespace kalo::pc {

class GlobalParams;

// What the pads do, from the [gamepad] group of the settings file: read once when the
// control is made.
struct GamepadSettings
{
    enum class ZoomInput { None, RightStick, Triggers };
    static constexpr int kPresetButtons = 4;

    bool enabled = true;
    double dead_zone = 0.15;
    double curve = 2.0;
    ZoomInput zoom_input = ZoomInput::RightStick;
    // Ratio per second at full deflection; the zoom never moves faster.
    double zoom_rate = 0.5;
    std::array<GamepadButton, kPresetButtons> presets{GamepadButton::A, GamepadButton::B,
                                                      GamepadButton::X, GamepadButton::Y};
    GamepadButton gimbal_reset = GamepadButton::Select;
    GamepadButton tracking = GamepadButton::Start;

    // A value that cannot serve (an unknown button name, a dead zone past the stick's travel)
    // keeps its default, with one warning naming the key.
    static GamepadSettings fromParams(const GlobalParams& params);
};

} // namespace kalo::pc
