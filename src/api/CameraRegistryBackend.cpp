/*
 * Carries out control API calls on the cameras in the registry. A command first passes
 * commandable(), which yields the camera's worker or the reason for refusing, and is then posted
 * to that worker or steered through a motion model. Reads use the worker's ask(), whose second
 * callback turns the reading into the answer. In the other direction, signals from the registry,
 * the upgrade and the state poll become JSON events through raise(). Serial numbers are
 * upper-cased for events and for use as keys, while the preset book and the profiles get them as
 * the camera reports them.
 */
#include "api/CameraRegistryBackend.h"

#include "api/ApiLog.h"
#include "comm/GlobalSignals.h"
#include "motion/MotionModel.h"
#include "profiles/CameraProfiles.h"
#include "profiles/PresetBook.h"
#include "uvc/CameraWorker.h"
#include "uvc/UvcDevice.h"
#include "uvc/UvcDevices.h"

#include <QDebug>
#include <QJsonArray>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace kalo::pc {

namespace {

// Attitude in hundredths of a degree as the camera reports it, in degrees.
QJsonObject attitudeOf(int16_t x, int16_t y, int16_t z)
{
    return {{"roll", x / 100.0}, {"tilt", y / 100.0}, {"pan", z / 100.0}};
}

// The upper-case form is the key of own_motion_, so each lookup there has to go through this or an
// equal conversion.
QString serialOf(const UvcDevice* dev)
{
    return dev->dev_sn_.toUpper();
}

QString modeOf(const UvcDevice* dev)
{
    // Tested first, so a camera in network mode reports "network" whatever inited_ says.
    if (dev->dev_mode_ == UvcDevice::NET_MODE)
        return QStringLiteral("network");
    return dev->inited_ ? QStringLiteral("uvc") : QStringLiteral("initialising");
}

QJsonValue kindOf(GlobalParams::UgProgressEnum type)
{
    switch (type) {
    case GlobalParams::UgStart:
        return QStringLiteral("start");
    case GlobalParams::UgProgress:
        return QStringLiteral("progress");
    case GlobalParams::UgError:
        return QStringLiteral("error");
    case GlobalParams::UgSuccess:
        return QStringLiteral("success");
    case GlobalParams::UgFailed:
        return QStringLiteral("failed");
    }
    // A kind newer firmware sends goes on as its number.
    return int(type);
}

// Filled by the job that readState() gives the worker. The attitude has its own success flag
// because a gimbal that does not answer only blanks that one field, while a failed status fails
// the whole read.
struct StateReading
{
    bool ok = false;
    int ai_lock = 0;
    int gesture = 0;
    int anti_flicker = 0;
    double zoom = 0;
    bool attitude_ok = false;
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
};

// Shared by the preset watch and storePreset(); only the latter fills in zoom, which otherwise
// stays 0.
struct AttitudeReading
{
    bool ok = false;
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    double zoom = 0;
};

} // namespace

CameraRegistryBackend::CameraRegistryBackend(UvcDevices* registry, QObject* parent)
    : ControlApiBackend(parent)
    , registry_(registry)
{
    connect(registry_, &UvcDevices::devChanged, this, &CameraRegistryBackend::onDevChanged);
    connect(&GlobalParams::get(), &GlobalParams::devUpgradeProgress, this,
            &CameraRegistryBackend::onUpgradeProgress);
    connect(&GlobalSignals::get(), &GlobalSignals::devStateUpdate, this,
            &CameraRegistryBackend::onStateUpdate);
}

CameraRegistryBackend::~CameraRegistryBackend()
{
    // The models are created without a parent, so nothing else deletes them.
    for (const OwnMotion& own : qAsConst(own_motion_))
        delete own.model;
}

QList<ControlApiBackend::CameraSummary> CameraRegistryBackend::cameras() const
{
    QList<CameraSummary> list;
    for (const UvcDevice* dev : registry_->cameras()) {
        CameraSummary summary;
        summary.serial = serialOf(dev);
        summary.name = dev->dev_name_;
        summary.mode = modeOf(dev);
        summary.firmware = dev->dev_version_;
        summary.selected = dev->selected_;
        list.append(summary);
    }
    return list;
}

UvcDevice* CameraRegistryBackend::find(const QString& serial) const
{
    for (UvcDevice* dev : registry_->cameras()) {
        // A camera whose serial number is not known yet is skipped; otherwise an empty serial in a
        // request would match it.
        if (!dev->dev_sn_.isEmpty() && dev->dev_sn_.compare(serial, Qt::CaseInsensitive) == 0)
            return dev;
    }
    return nullptr;
}

// The gate in front of the commands. On success the camera was found under this serial, which is
// why callers use find(serial) right afterwards without a null check.
CameraWorker* CameraRegistryBackend::commandable(const QString& serial, Result& result) const
{
    UvcDevice* dev = find(serial);
    if (!dev) {
        result = Result::UnknownCamera;
        return nullptr;
    }
    CameraWorker* worker = registry_->worker(dev);
    // An upgrade is tracked by unique id and not by serial number, because that is what the
    // progress signal carries.
    if (!worker || dev->dev_mode_ != UvcDevice::UVC_MODE || !dev->inited_
        || upgrading_.contains(QString::fromLatin1(dev->dev_uuid_))) {
        result = Result::Busy;
        return nullptr;
    }
    result = Result::Ok;
    return worker;
}

// Picks the model that steers a camera: the shared one if the window has it, else the API's own,
// which is created on first use and reused as long as the camera keeps the same worker.
MotionModel* CameraRegistryBackend::motionFor(UvcDevice* dev, CameraWorker* worker)
{
    const QString serial = serialOf(dev);
    if (MotionModel* shared = shared_motion_ ? shared_motion_(dev) : nullptr) {
        // The window took the camera over; what the API's own model still sends would fight it.
        auto it = own_motion_.find(serial);
        // The own model is stopped but kept, ready for when the window lets go of the camera.
        if (it != own_motion_.end() && it->model->isMoving())
            it->model->stopAll();
        return shared;
    }
    OwnMotion& own = own_motion_[serial];
    // The QPointer turns null when its worker is destroyed, so a model made for a previous worker
    // does not match here and is rebuilt.
    if (own.model && own.worker == worker)
        return own.model;
    delete own.model;
    own.worker = worker;
    // The callbacks below hold a guarded pointer because the model can outlive the worker; a speed
    // sent after that is dropped.
    QPointer<CameraWorker> target(worker);
    own.model = new MotionModel([target](double tilt, double pan) {
        if (target)
            target->post([tilt, pan](UvcDevice& camera) { camera.aiGimbalSpeedCtrl(tilt, pan); });
    });
    own.model->setSettings(MotionSettings::fromParams(GlobalParams::get()));
    // Steering suspends tracking until the gimbal stops, as it does for the window's pad.
    connect(own.model, &MotionModel::starting, this, [target] {
        if (target)
            target->post([](UvcDevice& camera) { camera.aiSetEnabled(false); });
    });
    connect(own.model, &MotionModel::stopped, this, [target] {
        if (target)
            target->post([](UvcDevice& camera) { camera.aiSetEnabled(true); });
    });
    return own.model;
}

void CameraRegistryBackend::dropMotion(const QString& serial)
{
    // take() gives a default entry with a null model when the API has not steered this camera, and
    // deleting null does nothing.
    const OwnMotion own = own_motion_.take(serial);
    delete own.model;
}

void CameraRegistryBackend::readState(const QString& serial, StateDone done)
{
    Result result = Result::Ok;
    CameraWorker* worker = commandable(serial, result);
    if (!worker) {
        done(result, {});
        return;
    }
    worker->ask(
        this,
        [](UvcDevice& camera) {
            StateReading r;
            // Filled because the status call wants it, but not used: the zoom reported comes from
            // cameraGetZoomRatio().
            int zoom_share = 0;
            r.ok = camera.getCameraStatus(r.ai_lock, r.gesture, r.anti_flicker, zoom_share);
            r.zoom = camera.cameraGetZoomRatio();
            r.attitude_ok = camera.gimbalGetAttitudeInfo(r.x, r.y, r.z) == 0;
            return r;
        },
        [serial = find(serial)->dev_sn_, done](const StateReading& r) {
            // A negative zoom ratio counts as a failed read, just like a failed status.
            if (!r.ok || r.zoom < 0) {
                done(Result::Failed, {});
                return;
            }
            QJsonArray preset_list;
            // Presets are numbered from 1 in the order the book lists them, so the first entry is
            // number 1.
            int number = 0;
            for (const Preset& preset : PresetBook::get().presetsOf(serial)) {
                preset_list.append(
                    QJsonObject{{"number", ++number},
                                {"name", preset.name},
                                {"attitude", attitudeOf(preset.x, preset.y, preset.z)},
                                {"zoom", preset.zoom}});
            }
            QJsonObject state{
                {"serial", serial.toUpper()},     {"zoom", std::clamp(r.zoom, 1.0, 2.0)},
                {"tracking", r.ai_lock != 0},     {"gesture", r.gesture != 0},
                {"anti_flicker", r.anti_flicker}, {"presets", preset_list}};
            // A missing attitude is sent as JSON null, so the field is there in both cases and a
            // client can tell "unknown" from a level gimbal.
            state.insert("attitude",
                         r.attitude_ok ? QJsonValue(attitudeOf(r.x, r.y, r.z)) : QJsonValue());
            done(Result::Ok, state);
        });
}

ControlApiBackend::Result CameraRegistryBackend::move(const QString& serial, double pan,
                                                      double tilt, int duration_ms)
{
    Result result = Result::Ok;
    // The result is Ok once the move has been handed to the model; it does not wait for the camera
    // to carry it out.
    if (CameraWorker* worker = commandable(serial, result))
        motionFor(find(serial), worker)->moveFor(MotionInput::Api, pan, tilt, duration_ms);
    return result;
}

ControlApiBackend::Result CameraRegistryBackend::stop(const QString& serial)
{
    Result result = Result::Ok;
    CameraWorker* worker = commandable(serial, result);
    if (!worker)
        return result;
    UvcDevice* dev = find(serial);
    // This may create a model just to stop it. The lookup below then finds that same model, so the
    // comparison tells the API's own from the window's.
    MotionModel* model = motionFor(dev, worker);
    // On the window's model the user's pad, keys or gamepad may hold the gimbal too: the API
    // lets go of its own move only. Its own model has no other input and stops at once.
    if (model == own_motion_.value(serialOf(dev)).model)
        model->stopAll();
    else
        model->release(MotionInput::Api);
    return result;
}

// The new ratio goes to five places: the camera, the motion model, the stored profile, the windows
// through zoomSet, and API clients as an event. last_state_ is not updated here, so when the poll
// of a selected camera later reads the new zoom, it raises a full state event as well.
ControlApiBackend::Result CameraRegistryBackend::setZoom(const QString& serial, double ratio)
{
    Result result = Result::Ok;
    if (CameraWorker* worker = commandable(serial, result)) {
        UvcDevice* dev = find(serial);
        worker->post([ratio](UvcDevice& camera) { camera.cameraSetZoomRatio(ratio, 100, 0); });
        motionFor(dev, worker)->setZoom(ratio);
        CameraProfiles::get().noteZoom(dev->dev_sn_, ratio);
        emit zoomSet(dev->dev_sn_, ratio);
        raise("state-changed", {{"serial", serial.toUpper()}, {"zoom", ratio}});
    }
    return result;
}

ControlApiBackend::Result CameraRegistryBackend::resetGimbal(const QString& serial)
{
    Result result = Result::Ok;
    if (CameraWorker* worker = commandable(serial, result))
        worker->post([](UvcDevice& camera) { camera.gimbalReset(); });
    return result;
}

ControlApiBackend::Result CameraRegistryBackend::setTracking(const QString& serial, bool on)
{
    Result result = Result::Ok;
    if (CameraWorker* worker = commandable(serial, result)) {
        // Copied in the form the camera reports, for the profile and the signal; the event below
        // carries the upper-case form.
        const QString camera_serial = find(serial)->dev_sn_;
        worker->post([on](UvcDevice& camera) { camera.aiSetTargetSelect(on); });
        CameraProfiles::get().noteTrackingLock(camera_serial, on);
        emit trackingSet(camera_serial, on);
        raise("state-changed", {{"serial", serial.toUpper()}, {"tracking", on}});
    }
    return result;
}

// ControlApi uses this as the upper bound when it checks a preset number from a request.
int CameraRegistryBackend::presetCount() const
{
    return PresetBook::kMaxPresets;
}

ControlApiBackend::Result CameraRegistryBackend::recallPreset(const QString& serial, int number)
{
    Result result = Result::Ok;
    CameraWorker* worker = commandable(serial, result);
    if (!worker)
        return result;
    // Looked up before anything is posted, so an empty preset number moves nothing and starts no
    // watch.
    const std::optional<Preset> found = PresetBook::get().recall(find(serial)->dev_sn_, number);
    if (!found)
        return Result::UnknownPreset;
    const Preset preset = *found;
    const double speed_ref = PresetBook::get().speedOf(preset);
    // Every axis gets the speed that brings it there in the time the farthest one needs, so
    // that all three arrive together, as the window's preset buttons move the gimbal.
    worker->post([preset, speed_ref](UvcDevice& camera) {
        int16_t cx = 0;
        int16_t cy = 0;
        int16_t cz = 0;
        camera.gimbalGetAttitudeInfo(cx, cy, cz);
        const double dx = int(preset.x) - int(cx);
        const double dy = int(preset.y) - int(cy);
        const double dz = int(preset.z) - int(cz);
        // The time the farthest axis needs at the reference speed. With distances 0, 1000 and 3000
        // and a reference of 50, m is 3000 / 50 = 60, and the speeds become 0, 16.7 and 50: each
        // moving axis covers its distance in 60.
        const double m = std::max({std::fabs(dx), std::fabs(dy), std::fabs(dz)}) / speed_ref;
        // When the gimbal is already there, m is 0 and the divisions would give NaN, so the target
        // is sent with zero speeds.
        if (m > 0)
            camera.gimbalSetSpeedPosition(preset.x, preset.y, preset.z, dx / m, dy / m, dz / m);
        else
            camera.gimbalSetSpeedPosition(preset.x, preset.y, preset.z, 0, 0, 0);
        camera.cameraSetZoomRatio(preset.zoom, 100, 0);
    });
    // Started after the move was posted, so the first look at the attitude is queued behind the
    // move itself.
    watchPreset(serial.toUpper(), number, preset.x, preset.y, preset.z);
    return Result::Ok;
}

// Polls the attitude until the gimbal is within tolerance of the target, then raises
// "preset-reached". The watch ends without an event when the looks run out or the camera stops
// taking commands, so clients cannot count on one event per recall.
void CameraRegistryBackend::watchPreset(const QString& serial, int number, int16_t x, int16_t y,
                                        int16_t z)
{
    // One watch per camera: a newer recall makes the one before it moot.
    delete preset_watches_.value(serial);
    auto* timer = new QTimer(this);
    // The entry stays in the hash after its timer is gone. It is a QPointer, so it then reads null
    // and the delete of a later recall does nothing.
    preset_watches_.insert(serial, timer);
    timer->setSingleShot(true);
    timer->setInterval(kPresetWatchMs);
    // 15000 / 100 gives 150 looks; the timeout after those ends the watch. The count is held by
    // pointer because the timeout handler runs many times and has to change the same number.
    auto looks = std::make_shared<int>(kPresetWatchLimitMs / kPresetWatchMs);
    connect(timer, &QTimer::timeout, this, [this, timer, looks, serial, number, x, y, z] {
        Result result = Result::Ok;
        CameraWorker* worker = commandable(serial, result);
        // Checked on each timeout, since the camera may have been unplugged or begun an upgrade
        // after the recall.
        if (!worker || --*looks < 0) {
            timer->deleteLater();
            return;
        }
        // One look at a time: the next starts when this one has its answer.
        worker->ask(
            timer,
            [](UvcDevice& camera) {
                AttitudeReading r;
                r.ok = camera.gimbalGetAttitudeInfo(r.x, r.y, r.z) == 0;
                return r;
            },
            [this, timer, serial, number, x, y, z](const AttitudeReading& r) {
                // With a tolerance of 50, a target of 3000 is reached anywhere from 2950 to 3050.
                // A failed read counts as not there yet and is tried again.
                const bool there = r.ok && std::abs(r.x - x) <= kPresetTolerance
                                   && std::abs(r.y - y) <= kPresetTolerance
                                   && std::abs(r.z - z) <= kPresetTolerance;
                if (!there) {
                    // The timer is single-shot, so each further look has to be started by hand.
                    timer->start();
                    return;
                }
                timer->deleteLater();
                raise("preset-reached", {{"serial", serial}, {"number", number}});
            });
    });
    timer->start();
}

// Saves where the camera points now, so the attitude and the zoom are read first and done is
// called from the callback. If the camera takes no commands, done is called before this returns.
void CameraRegistryBackend::storePreset(const QString& serial, int number, Done done)
{
    Result result = Result::Ok;
    CameraWorker* worker = commandable(serial, result);
    if (!worker) {
        done(result);
        return;
    }
    worker->ask(
        this,
        [](UvcDevice& camera) {
            AttitudeReading r;
            r.ok = camera.gimbalGetAttitudeInfo(r.x, r.y, r.z) == 0;
            r.zoom = camera.cameraGetZoomRatio();
            return r;
        },
        [serial = find(serial)->dev_sn_, number, done](const AttitudeReading& r) {
            if (!r.ok || r.zoom < 0) {
                done(Result::Failed);
                return;
            }
            // The zoom is clamped to 1.0 to 2.0, the same range the API accepts for the zoom
            // command, so a reading of 2.01 is stored as 2.0.
            const int stored = PresetBook::get().store(serial, number, r.x, r.y, r.z,
                                                       std::clamp(r.zoom, 1.0, 2.0));
            // A result of 0 or less means the book did not take the preset, which the client sees
            // as Refused.
            done(stored > 0 ? Result::Ok : Result::Refused);
        });
}

void CameraRegistryBackend::onDevChanged(const QByteArray& serial, bool added)
{
    const QString name = QString::fromLatin1(serial).toUpper();
    // The model belongs to a camera that has gone; if it returns, motionFor() builds a new one.
    if (!added)
        dropMotion(name);
    QJsonObject fields{{"serial", name}};
    if (added) {
        // Name and mode are added only if the registry can find the camera. A removal event
        // carries the serial number alone.
        if (const UvcDevice* dev = find(name)) {
            fields.insert("name", dev->dev_name_);
            fields.insert("mode", modeOf(dev));
        }
    }
    raise(added ? "camera-added" : "camera-removed", fields);
}

void CameraRegistryBackend::onUpgradeProgress(GlobalParams::UgProgressEnum type,
                                              const QString& uuid, const QString& msg)
{
    // Start and progress both insert, so an upgrade whose start was missed still blocks commands.
    // Each other kind, including one unknown here, ends the block.
    if (type == GlobalParams::UgStart || type == GlobalParams::UgProgress)
        upgrading_.insert(uuid);
    else
        upgrading_.remove(uuid);
    raise("upgrade-progress", {{"uuid", uuid}, {"kind", kindOf(type)}, {"message", msg}});
}

// The registry polls only the selected camera, so that is the camera this state belongs to.
void CameraRegistryBackend::onStateUpdate(int ai_lock, int gesture_lock, int anti_flick,
                                          int zoom_ratio)
{
    // Kept in a local so that begin(), end() and the iterator found all refer to the same list.
    const auto list = registry_->cameras();
    const auto selected = std::find_if(list.begin(), list.end(),
                                       [](const UvcDevice* dev) { return dev->selected_.load(); });
    if (selected == list.end())
        return;
    // The serial number is part of the compared state, so selecting another camera raises an event
    // even if its values are equal. The poll gives zoom as hundredths above 1.0: 50 becomes 1.5.
    const QJsonObject state{{"serial", serialOf(*selected)},
                            {"tracking", ai_lock != 0},
                            {"gesture", gesture_lock != 0},
                            {"anti_flicker", anti_flick},
                            {"zoom", 1.0 + zoom_ratio / 100.0}};
    // The poll repeats itself every few hundred milliseconds; only a change is news.
    if (state == last_state_)
        return;
    last_state_ = state;
    raise("state-changed", state);
}

// Every event leaves through here. The type is inserted last and would replace a field of that
// name.
void CameraRegistryBackend::raise(const char* type, QJsonObject fields)
{
    fields.insert("type", QLatin1String(type));
    emit eventRaised(fields);
}

} // namespace kalo::pc
