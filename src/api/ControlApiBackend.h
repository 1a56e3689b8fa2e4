#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace kalo::pc {

// What the control API asks of the application, without HTTP: the cameras and the commands
// the windows give them. ControlApi validates every argument before it calls in, so an
// implementation sees only values in range. Lives on the thread of the API's server (the
// GUI thread in the application); answers that wait on a camera come back through the
// callbacks, on that thread, and at most once each.
class ControlApiBackend : public QObject
{
    Q_OBJECT
public:
    enum class Result {
        Ok,
        UnknownCamera,
        // Initialising, upgrading or in its network personality: it takes no commands now.
        Busy,
        UnknownPreset,
        // The preset book is full, or cannot keep this camera's presets.
        Refused,
        // The camera did not answer or refused the command.
        Failed,
    };

    struct CameraSummary
    {
        QString serial;
        QString name;
        // "uvc", "network" or "initialising".
        QString mode;
        QString firmware;
        bool selected = false;
    };

    using StateDone = std::function<void(Result, const QJsonObject& state)>;
    using Done = std::function<void(Result)>;

    using QObject::QObject;

    virtual QList<CameraSummary> cameras() const = 0;
    // zoom, tracking, gesture, anti_flicker, attitude {pan, tilt, roll} and presets.
    virtual void readState(const QString& serial, StateDone done) = 0;
    // pan and tilt in -1..1 of full speed, right and down positive; the gimbal stops by
    // itself after duration_ms unless another move comes first.
    virtual Result move(const QString& serial, double pan, double tilt, int duration_ms) = 0;
    virtual Result stop(const QString& serial) = 0;
    virtual Result setZoom(const QString& serial, double ratio) = 0;
    virtual Result resetGimbal(const QString& serial) = 0;
    virtual Result setTracking(const QString& serial, bool on) = 0;
    // Presets are numbered from 1 to presetCount().
    virtual int presetCount() const = 0;
    virtual Result recallPreset(const QString& serial, int number) = 0;
    // Takes the camera's attitude and zoom of now.
    virtual void storePreset(const QString& serial, int number, Done done) = 0;

signals:
    // One event of the event stream, with its "type" and fields.
    void eventRaised(const QJsonObject& event);
};

} // namespace kalo::pc
