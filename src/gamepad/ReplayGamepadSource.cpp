/*
 * Replays a list of events in list order, with next_ marking the first one not yet delivered.
 * advanceTo moves the clock and emits each due event as a signal before it looks at the next, so
 * directly connected listeners read the event's time from nowMs(). Delivered events stay in the
 * list.
 */
#include "gamepad/ReplayGamepadSource.h"

#include <algorithm>

namespace kalo::pc {

// Like the other factories, sets only the fields its kind uses; the rest keep their defaults.
GamepadEvent GamepadEvent::axisAt(qint64 at_ms, GamepadAxis axis, double value, int device)
{
    GamepadEvent e;
    e.at_ms = at_ms;
    e.kind = Axis;
    e.device = device;
    e.axis = axis;
    e.value = value;
    return e;
}

GamepadEvent GamepadEvent::pressAt(qint64 at_ms, GamepadButton button, double value, int device)
{
    GamepadEvent e;
    e.at_ms = at_ms;
    e.kind = Pressed;
    e.device = device;
    e.button = button;
    e.value = value;
    return e;
}

GamepadEvent GamepadEvent::releaseAt(qint64 at_ms, GamepadButton button, int device)
{
    GamepadEvent e;
    e.at_ms = at_ms;
    e.kind = Released;
    e.device = device;
    e.button = button;
    return e;
}

GamepadEvent GamepadEvent::connectAt(qint64 at_ms, int device)
{
    GamepadEvent e;
    e.at_ms = at_ms;
    e.kind = Connected;
    e.device = device;
    return e;
}

GamepadEvent GamepadEvent::disconnectAt(qint64 at_ms, int device)
{
    GamepadEvent e;
    e.at_ms = at_ms;
    e.kind = Disconnected;
    e.device = device;
    return e;
}

ReplayGamepadSource::ReplayGamepadSource(QObject* parent)
    : GamepadSource(parent)
{
}

qint64 ReplayGamepadSource::nowMs() const
{
    return now_ms_;
}

void ReplayGamepadSource::append(const GamepadEvent& event)
{
    events_.append(event);
}

void ReplayGamepadSource::append(const QList<GamepadEvent>& events)
{
    events_.append(events);
}

void ReplayGamepadSource::advanceTo(qint64 at_ms)
{
    // A listener may append or advance from inside a delivery; the index is read afresh
    // each round so that neither skips nor repeats an event.
    while (next_ < events_.size() && events_[next_].at_ms <= at_ms) {
        // The event is copied and the index moved on before delivery: a listener that appends may
        // reallocate the list, and one that advances must start at the next event.
        const GamepadEvent event = events_[next_++];
        // With stamps 100 and then 80, the second is delivered at 100. It also waits for the
        // first, even if the clock is told to go to 90.
        now_ms_ = std::max(now_ms_, event.at_ms);
        deliver(event);
    }
    now_ms_ = std::max(now_ms_, at_ms);
}

void ReplayGamepadSource::playAll()
{
    // Looks for the latest stamp, not the last entry: with 100, 300, 200, advancing to 200 would
    // stop before 300 and leave two events pending. With nothing pending, the clock stays put.
    qint64 last = now_ms_;
    for (int i = next_; i < events_.size(); ++i)
        last = std::max(last, events_[i].at_ms);
    advanceTo(last);
}

int ReplayGamepadSource::pending() const
{
    // An event being delivered no longer counts.
    return static_cast<int>(events_.size()) - next_;
}

void ReplayGamepadSource::deliver(const GamepadEvent& event)
{
    switch (event.kind) {
    case GamepadEvent::Connected:
        emit padConnected(event.device);
        break;
    case GamepadEvent::Disconnected:
        emit padDisconnected(event.device);
        break;
    case GamepadEvent::Axis:
        emit axisMoved(event.device, event.axis, event.value);
        break;
    case GamepadEvent::Pressed:
        emit buttonPressed(event.device, event.button, event.value);
        break;
    case GamepadEvent::Released:
        emit buttonReleased(event.device, event.button);
        break;
    }
}

} // namespace kalo::pc
