#pragma once

#include <QObject>
#include <QString>

namespace kalo::pc {

// Tells the windows that a camera's presets changed, whoever changed them (the window itself,
// the control API, a tool). It lives on the GUI thread: a change made there is told at once,
// before the call that made it returns, and one made on another thread is queued to it.
class PresetNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Callable from any thread.
    void notify(const QString& serial);

signals:
    // The presets of the camera with this serial number; empty for the global ones, which
    // every camera without presets of its own shows.
    void presetsChanged(const QString& serial);
};

} // namespace kalo::pc
