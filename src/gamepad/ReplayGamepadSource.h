#pragma once

#include "gamepad/GamepadSource.h"

#include <QList>

namespace kalo::pc {

// One recorded event: at_ms on the timeline's clock, what happened and to which pad.
struct GamepadEvent
{
    enum Kind { Connected, Disconnected, Axis, Pressed, Released };

    qint64 at_ms = 0;
    Kind kind = Axis;
    int device = 0;
    GamepadAxis axis = GamepadAxis::LeftX;
    GamepadButton button = GamepadButton::None;
    double value = 0.0;

    static GamepadEvent axisAt(qint64 at_ms, GamepadAxis axis, double value, int device = 0);
    static GamepadEvent pressAt(qint64 at_ms, GamepadButton button, double value = 1.0,
                                int device = 0);
    static GamepadEvent releaseAt(qint64 at_ms, GamepadButton button, int device = 0);
    static GamepadEvent connectAt(qint64 at_ms, int device = 0);
    static GamepadEvent disconnectAt(qint64 at_ms, int device = 0);
};

// Plays a timeline back on a clock of its own that moves only when told, so that whoever
// listens sees the same events at the same times on every run, however slow the machine.
class ReplayGamepadSource : public GamepadSource
{
    Q_OBJECT

public:
    explicit ReplayGamepadSource(QObject* parent = nullptr);

    qint64 nowMs() const override;

    // Events go in time order; an event stamped earlier than the one before it keeps its
    // place and is delivered with that one's time.
    void append(const GamepadEvent& event);
    void append(const QList<GamepadEvent>& events);

    // Moves the clock to at_ms (never backwards), delivering every event due by then with
    // the clock standing at the event's own time.
    void advanceTo(qint64 at_ms);
    // Everything appended, the clock ending at the last event.
    void playAll();
    int pending() const;

private:
    void deliver(const GamepadEvent& event);

    QList<GamepadEvent> events_;
    int next_ = 0;
    qint64 now_ms_ = 0;
};

} // namespace kalo::pc
