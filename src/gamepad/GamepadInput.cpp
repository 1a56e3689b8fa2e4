/*
 * Converts between buttons and their settings-file names through one shared table, so that parsing
 * and naming agree. Both directions scan it from the top and take the first match.
 */
#include "gamepad/GamepadInput.h"

namespace kalo::pc {

namespace {

struct NamedButton
{
    GamepadButton button;
    const char* name;
};

const NamedButton kNames[] = {
    {GamepadButton::None, "none"},   {GamepadButton::A, "A"},
    {GamepadButton::B, "B"},         {GamepadButton::X, "X"},
    {GamepadButton::Y, "Y"},         {GamepadButton::L1, "L1"},
    {GamepadButton::R1, "R1"},       {GamepadButton::L2, "L2"},
    {GamepadButton::R2, "R2"},       {GamepadButton::Select, "Select"},
    {GamepadButton::Start, "Start"}, {GamepadButton::L3, "L3"},
    {GamepadButton::R3, "R3"},       {GamepadButton::Up, "Up"},
    {GamepadButton::Down, "Down"},   {GamepadButton::Left, "Left"},
    {GamepadButton::Right, "Right"}, {GamepadButton::Center, "Center"},
    {GamepadButton::Guide, "Guide"},
};

} // namespace

// Writes to button only on a match, so a caller may load a default beforehand and still have it
// after a failure.
bool parseGamepadButton(const QString& name, GamepadButton& button)
{
    const QString wanted = name.trimmed();
    for (const NamedButton& entry : kNames) {
        if (wanted.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            button = entry.button;
            return true;
        }
    }
    return false;
}

QString gamepadButtonName(GamepadButton button)
{
    for (const NamedButton& entry : kNames) {
        if (entry.button == button)
            return QLatin1String(entry.name);
    }
    // Reached by a value with no row in kNames; a new enumerator needs one to have a name.
    return QString();
}

} // namespace kalo::pc
