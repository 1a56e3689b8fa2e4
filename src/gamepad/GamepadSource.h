#pragma once

#include "gamepad/GamepadInput.h"

#include <QObject>
#include <QtGlobal>

namespace kalo::pc {

// Where gamepad events come from: the pads on this machine, or a recorded timeline. Every
// event names its pad by an id that stays the same while the pad is connected. Events are
// delivered on the thread the source lives on.
class GamepadSource : public QObject
{
    Q_OBJECT

public:
    // Registers the event types, so that events may also cross threads in queued connections.
    explicit GamepadSource(QObject* parent = nullptr);
    ~GamepadSource() override;

    // The time the events are stamped with, in milliseconds on a clock that only moves
    // forwards; rates (how fast the zoom moves) are measured on it.
    virtual qint64 nowMs() const = 0;

signals:
    void padConnected(int device);
    void padDisconnected(int device);
    void axisMoved(int device, kalo::pc::GamepadAxis axis, double value);
    // value is the analogue depth of a trigger, 1 for any other button; a trigger pressed
    // further is reported pressed again with its new depth.
    void buttonPressed(int device, kalo::pc::GamepadButton button, double value);
    void buttonReleased(int device, kalo::pc::GamepadButton button);
};

} // namespace kalo::pc
