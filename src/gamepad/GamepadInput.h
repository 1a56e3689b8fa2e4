#pragma once

#include <QMetaType>
#include <QString>

namespace kalo::pc {

// The controls of a pad in the layout every source reports: sticks as axes from -1 to 1
// (X rightwards, Y downwards positive), everything else as buttons, the two triggers with
// an analogue value from 0 to 1 while pressed.
enum class GamepadAxis { LeftX, LeftY, RightX, RightY };

enum class GamepadButton {
    None,
    A,
    B,
    X,
    Y,
    L1,
    R1,
    L2,
    R2,
    Select,
    Start,
    L3,
    R3,
    Up,
    Down,
    Left,
    Right,
    Center,
    Guide,
};

// The name a settings file gives the button ("A", "Start", "none"), in any case; false for
// a name that is none of them.
bool parseGamepadButton(const QString& name, GamepadButton& button);
QString gamepadButtonName(GamepadButton button);

} // namespace kalo::pc

Q_DECLARE_METATYPE(kalo::pc::GamepadAxis)
Q_DECLARE_METATYPE(kalo::pc::GamepadButton)
