#pragma once

#include "gamepad/GamepadSource.h"

#include <QElapsedTimer>
#include <QGamepadManager>

namespace kalo::pc {

// The pads this machine has, through Qt's gamepad manager, which keeps watching for pads
// plugged in or out while the application runs. Lives on the GUI thread, like the manager.
class QtGamepadSource : public GamepadSource
{
    Q_OBJECT

public:
    explicit QtGamepadSource(QObject* parent = nullptr);

    qint64 nowMs() const override;

    // The manager's enums in the source's own terms; None and false for those without one.
    static GamepadButton buttonOf(QGamepadManager::GamepadButton button);
    static bool axisOf(QGamepadManager::GamepadAxis axis, GamepadAxis& out);

private:
    void onConnected(int device);
    void onDisconnected(int device);
    void onAxis(int device, QGamepadManager::GamepadAxis axis, double value);
    void onPressed(int device, QGamepadManager::GamepadButton button, double value);
    void onReleased(int device, QGamepadManager::GamepadButton button);

    QElapsedTimer clock_;
};

} // namespace kalo::pc
