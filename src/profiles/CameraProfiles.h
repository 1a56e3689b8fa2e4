#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace kalo::pc {

class GlobalParams;

// What the user last set on one camera. A part the user never changed on it is left out, so
// re-applying never overrides what the camera keeps by itself.
struct CameraProfile
{
    std::optional<double> zoom;
    // 0 off, 1 50 Hz, 2 60 Hz, as the power-line control takes it.
    std::optional<int> anti_flicker;
    std::optional<bool> tracking_lock;
    std::optional<bool> gesture_control;

    bool isEmpty() const;
    // Each part as the log shows it: "zoom 1.25x", "anti-flicker 50Hz", "tracking lock on",
    // "gesture control off".
    QStringList describe() const;
};

// Camera profiles kept by serial number in the settings file, in the same group as the
// camera's presets. Every change is written to the file at once. Any thread may call, one at
// a time: the settings file's lock is taken for each call.
class CameraProfiles
{
public:
    explicit CameraProfiles(GlobalParams& params);
    // Over the application's settings.
    static CameraProfiles& get();

    CameraProfiles(const CameraProfiles&) = delete;
    CameraProfiles& operator=(const CameraProfiles&) = delete;

    CameraProfile profileOf(const QString& serial) const;
    // What a camera arriving now is to be given: its profile, or nothing when re-applying is
    // switched off in the settings.
    CameraProfile toReapply(const QString& serial) const;

    // Each returns false, with a log line, for a serial number that cannot be kept or a value
    // out of range.
    bool noteZoom(const QString& serial, double ratio);
    bool noteAntiFlicker(const QString& serial, int type);
    bool noteTrackingLock(const QString& serial, bool on);
    bool noteGestureControl(const QString& serial, bool on);

private:
    bool note(const QString& serial, const QString& key, const QVariant& value);

    GlobalParams& params_;
};

} // namespace kalo::pc
