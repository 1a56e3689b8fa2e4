/*
 * Keeps four settings of a camera in the settings file, under a group derived from its serial
 * number, and reads them back for re-applying. The note methods hand their value to note(), which
 * writes a change out at once; zoom and anti-flicker are range-checked first. profileOf() applies
 * the same range checks on reading and leaves unset what is missing or unusable. The QSettings
 * object is shared, so it is touched only under the mutex of GlobalParams.
 */
#include "profiles/CameraProfiles.h"

#include "comm/GlobalParams.h"
#include "profiles/CameraGroup.h"
#include "profiles/ProfilesLog.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSettings>
#include <QVariant>

#include <cmath>

namespace kalo::pc {

namespace {

const char* const kZoom = "profile_zoom";
const char* const kAntiFlicker = "profile_anti_flicker";
const char* const kTrackingLock = "profile_tracking_lock";
const char* const kGestureControl = "profile_gesture_control";

// The zoom ratios the camera controls take.
constexpr double kMinZoom = 1.0;
constexpr double kMaxZoom = 2.0;

bool validZoom(double ratio)
{
    return std::isfinite(ratio) && ratio >= kMinZoom && ratio <= kMaxZoom;
}

bool validAntiFlicker(int type)
{
    return type >= 0 && type <= 2;
}

// Three outcomes, so that a missing or unreadable value stays apart from a stored false: "True"
// and " 1 " read as true, "0" as false, "yes" or no entry as nullopt.
std::optional<bool> readBool(const QSettings& s, const char* key)
{
    const QVariant stored = s.value(QLatin1String(key));
    const QString text = stored.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

bool CameraProfile::isEmpty() const
{
    return !zoom && !anti_flicker && !tracking_lock && !gesture_control;
}

QStringList CameraProfile::describe() const
{
    // Indexed by the stored number, so anti_flicker has to be 0 to 2 here; profileOf() lets
    // nothing else through, and a profile filled in elsewhere must keep to it.
    static const char* const flicker[] = {"off", "50Hz", "60Hz"};
    QStringList parts;
    if (zoom)
        parts << QStringLiteral("zoom %1x").arg(QString::number(*zoom));
    if (anti_flicker)
        parts << QStringLiteral("anti-flicker ") + QLatin1String(flicker[*anti_flicker]);
    if (tracking_lock)
        parts << QStringLiteral("tracking lock ") + onOff(*tracking_lock);
    if (gesture_control)
        parts << QStringLiteral("gesture control ") + onOff(*gesture_control);
    return parts;
}

CameraProfiles::CameraProfiles(GlobalParams& params)
    : params_(params)
{
}

CameraProfiles& CameraProfiles::get()
{
    static CameraProfiles profiles(GlobalParams::get());
    return profiles;
}

// The file is edited by hand: a value that is out of range is left out, as if never set.
CameraProfile CameraProfiles::profileOf(const QString& serial) const
{
    CameraProfile profile;
    const QString group = CameraGroup::of(serial);
    if (group.isEmpty())
        return profile;
    QMutexLocker locker(params_.mutex.get());
    QSettings& s = *params_.settings;
    s.beginGroup(group);
    bool ok = false;
    // A missing key clears ok just as text that is not a number does, so both leave the part
    // unset.
    if (const double zoom = s.value(QLatin1String(kZoom)).toDouble(&ok); ok && validZoom(zoom))
        profile.zoom = zoom;
    if (const int type = s.value(QLatin1String(kAntiFlicker)).toInt(&ok);
        ok && validAntiFlicker(type))
        profile.anti_flicker = type;
    profile.tracking_lock = readBool(s, kTrackingLock);
    profile.gesture_control = readBool(s, kGestureControl);
    // Has to come before the lock is released: the open group is state of the shared QSettings and
    // would prefix the keys of the next caller.
    s.endGroup();
    return profile;
}

CameraProfile CameraProfiles::toReapply(const QString& serial) const
{
    {
        // Held only to read the switch; profileOf() takes the lock for itself.
        QMutexLocker locker(params_.mutex.get());
        if (!params_.reapply_profiles)
            return CameraProfile();
    }
    return profileOf(serial);
}

bool CameraProfiles::note(const QString& serial, const QString& key, const QVariant& value)
{
    const QString group = CameraGroup::of(serial);
    if (group.isEmpty()) {
        qCWarning(lcProfiles).noquote()
            << "Profile not kept for a camera whose serial number"
            << "is empty or longer than" << CameraGroup::kMaxSerialBytes << "bytes";
        return false;
    }
    QMutexLocker locker(params_.mutex.get());
    QSettings& s = *params_.settings;
    if (s.value(group + QLatin1Char('/') + key) == value)
        return true;
    s.setValue(group + QLatin1Char('/') + key, value);
    // setValue() only changes memory; sync() writes the file, and only then can status() tell
    // whether that worked.
    s.sync();
    if (s.status() != QSettings::NoError) {
        qCWarning(lcProfiles).noquote()
            << "Profile of camera" << serial << "could not be written to" << s.fileName();
        return false;
    }
    return true;
}

bool CameraProfiles::noteZoom(const QString& serial, double ratio)
{
    // Checked before the rounding, so 2.004 is refused although it would round to 2; 1.237 passes
    // and is stored as 1.24.
    if (!validZoom(ratio)) {
        qCWarning(lcProfiles) << "Zoom ratio" << ratio << "not kept: outside" << kMinZoom << "to"
                              << kMaxZoom;
        return false;
    }
    // The slider moves in hundredths; finer steps would only rewrite the file.
    return note(serial, QLatin1String(kZoom), std::round(ratio * 100) / 100);
}

bool CameraProfiles::noteAntiFlicker(const QString& serial, int type)
{
    if (!validAntiFlicker(type)) {
        qCWarning(lcProfiles) << "Anti-flicker" << type << "not kept: not 0, 1 or 2";
        return false;
    }
    return note(serial, QLatin1String(kAntiFlicker), type);
}

bool CameraProfiles::noteTrackingLock(const QString& serial, bool on)
{
    return note(serial, QLatin1String(kTrackingLock), on);
}

bool CameraProfiles::noteGestureControl(const QString& serial, bool on)
{
    return note(serial, QLatin1String(kGestureControl), on);
}

} // namespace kalo::pc
