/*
 * Forwards the events of Qt's gamepad manager as the source's own signals. Each manager signal
 * goes to a private slot, which translates the enum where there is one and emits the matching
 * signal; controls without a counterpart are dropped there. The values pass through unscaled, and
 * the pads themselves are not tracked here.
 */
#include "gamepad/QtGamepadSource.h"

#include "gamepad/GamepadLog.h"

#include <QDebug>

namespace kalo::pc {

QtGamepadSource::QtGamepadSource(QObject* parent)
    : GamepadSource(parent)
{
    // Started before the connections are made, so that nowMs() has a valid start point when the
    // first event arrives.
    clock_.start();
    QGamepadManager* manager = QGamepadManager::instance();
    // The manager is a singleton shared by the application; having this object as receiver ends
    // the connections when it is destroyed.
    connect(manager, &QGamepadManager::gamepadConnected, this, &QtGamepadSource::onConnected);
    connect(manager, &QGamepadManager::gamepadDisconnected, this, &QtGamepadSource::onDisconnected);
    connect(manager, &QGamepadManager::gamepadAxisEvent, this, &QtGamepadSource::onAxis);
    connect(manager, &QGamepadManager::gamepadButtonPressEvent, this, &QtGamepadSource::onPressed);
    connect(manager, &QGamepadManager::gamepadButtonReleaseEvent, this,
            &QtGamepadSource::onReleased);
    // Pads already plugged in are only logged. A padConnected emitted here would reach nobody,
    // since no listener can connect before the constructor returns, so listeners must cope with
    // events from a pad that was never announced.
    const QList<int> present = manager->connectedGamepads();
    for (int device : present)
        qCInfo(lcGamepad).noquote()
            << "Gamepad" << device << "present:" << manager->gamepadName(device);
}

qint64 QtGamepadSource::nowMs() const
{
    // Counts from construction, so only differences between two readings mean anything.
    return clock_.elapsed();
}

GamepadButton QtGamepadSource::buttonOf(QGamepadManager::GamepadButton button)
{
    switch (button) {
    case QGamepadManager::ButtonA:
        return GamepadButton::A;
    case QGamepadManager::ButtonB:
        return GamepadButton::B;
    case QGamepadManager::ButtonX:
        return GamepadButton::X;
    case QGamepadManager::ButtonY:
        return GamepadButton::Y;
    case QGamepadManager::ButtonL1:
        return GamepadButton::L1;
    case QGamepadManager::ButtonR1:
        return GamepadButton::R1;
    case QGamepadManager::ButtonL2:
        return GamepadButton::L2;
    case QGamepadManager::ButtonR2:
        return GamepadButton::R2;
    case QGamepadManager::ButtonSelect:
        return GamepadButton::Select;
    case QGamepadManager::ButtonStart:
        return GamepadButton::Start;
    case QGamepadManager::ButtonL3:
        return GamepadButton::L3;
    case QGamepadManager::ButtonR3:
        return GamepadButton::R3;
    case QGamepadManager::ButtonUp:
        return GamepadButton::Up;
    case QGamepadManager::ButtonDown:
        return GamepadButton::Down;
    case QGamepadManager::ButtonRight:
        return GamepadButton::Right;
    case QGamepadManager::ButtonLeft:
        return GamepadButton::Left;
    case QGamepadManager::ButtonCenter:
        return GamepadButton::Center;
    case QGamepadManager::ButtonGuide:
        return GamepadButton::Guide;
    case QGamepadManager::ButtonInvalid:
        // Leaves the switch for the None below. Without a default label, a compiler can warn when
        // the manager's enum has a value not listed here.
        break;
    }
    return GamepadButton::None;
}

// Leaves out untouched when it returns false, so the result must be checked before out is used.
bool QtGamepadSource::axisOf(QGamepadManager::GamepadAxis axis, GamepadAxis& out)
{
    switch (axis) {
    case QGamepadManager::AxisLeftX:
        out = GamepadAxis::LeftX;
        return true;
    case QGamepadManager::AxisLeftY:
        out = GamepadAxis::LeftY;
        return true;
    case QGamepadManager::AxisRightX:
        out = GamepadAxis::RightX;
        return true;
    case QGamepadManager::AxisRightY:
        out = GamepadAxis::RightY;
        return true;
    case QGamepadManager::AxisInvalid:
        break;
    }
    return false;
}

void QtGamepadSource::onConnected(int device)
{
    qCInfo(lcGamepad).noquote() << "Gamepad" << device
                                << "connected:" << QGamepadManager::instance()->gamepadName(device);
    emit padConnected(device);
}

void QtGamepadSource::onDisconnected(int device)
{
    qCInfo(lcGamepad) << "Gamepad" << device << "disconnected";
    emit padDisconnected(device);
}

void QtGamepadSource::onAxis(int device, QGamepadManager::GamepadAxis axis, double value)
{
    // The initial value is a mere placeholder; it is emitted only after axisOf has overwritten or
    // confirmed it.
    GamepadAxis ours = GamepadAxis::LeftX;
    if (axisOf(axis, ours))
        emit axisMoved(device, ours, value);
}

void QtGamepadSource::onPressed(int device, QGamepadManager::GamepadButton button, double value)
{
    // Repeated presses are not filtered: a trigger going from 0.4 to 0.8 may arrive as two
    // presses, and both are passed on.
    const GamepadButton ours = buttonOf(button);
    if (ours != GamepadButton::None)
        emit buttonPressed(device, ours, value);
}

void QtGamepadSource::onReleased(int device, QGamepadManager::GamepadButton button)
{
    // Uses the same mapping as onPressed, so a release is forwarded under the button its press was
    // reported as.
    const GamepadButton ours = buttonOf(button);
    if (ours != GamepadButton::None)
        emit buttonReleased(device, ours);
}

} // namespace kalo::pc
