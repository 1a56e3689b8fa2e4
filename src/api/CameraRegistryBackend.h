#pragma once

#include "api/ControlApiBackend.h"
#include "comm/GlobalParams.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>

namespace kalo::pc {

class CameraWorker;
class MotionModel;
class UvcDevice;
class UvcDevices;

// The control API over the cameras the windows use: the registry's ready cameras, each
// camera's worker for its commands (so API and window commands reach a camera in the order
// they were given), and a motion model per camera the API steers. The window steers its
// selected camera through a model of its own; handing it over through setSharedMotion makes
// the API steer that camera through the same model, so the two never send competing speeds.
// Presets are each camera's in the PresetBook the windows use, and a zoom or tracking set
// here is kept in the camera's profile as one set in the window is. GUI thread only.
class CameraRegistryBackend : public ControlApiBackend
{
    Q_OBJECT
public:
    // The model that already steers dev, or null for the API to use one of its own.
    using SharedMotion = std::function<MotionModel*(const UvcDevice* dev)>;

    // A preset recall watches the attitude this often, and at most this long, for the event
    // that says the gimbal arrived.
    static constexpr int kPresetWatchMs = 100;
    static constexpr int kPresetWatchLimitMs = 15000;
    // Within this many hundredths of a degree on every axis counts as arrived.
    static constexpr int kPresetTolerance = 50;

    // The registry must outlive this object.
    explicit CameraRegistryBackend(UvcDevices* registry, QObject* parent = nullptr);
    ~CameraRegistryBackend() override;

    void setSharedMotion(SharedMotion shared) { shared_motion_ = std::move(shared); }

    QList<CameraSummary> cameras() const override;
    void readState(const QString& serial, StateDone done) override;
    Result move(const QString& serial, double pan, double tilt, int duration_ms) override;
    Result stop(const QString& serial) override;
    Result setZoom(const QString& serial, double ratio) override;
    Result resetGimbal(const QString& serial) override;
    Result setTracking(const QString& serial, bool on) override;
    int presetCount() const override;
    Result recallPreset(const QString& serial, int number) override;
    void storePreset(const QString& serial, int number, Done done) override;

signals:
    // Sent to the camera with this serial number, as the camera reports it; for the windows
    // to show.
    void zoomSet(const QString& serial, double ratio);
    void trackingSet(const QString& serial, bool on);

private:
    struct OwnMotion
    {
        MotionModel* model = nullptr;
        QPointer<CameraWorker> worker;
    };

    UvcDevice* find(const QString& serial) const;
    // The camera's worker when it takes commands now, with the result to answer otherwise.
    CameraWorker* commandable(const QString& serial, Result& result) const;
    MotionModel* motionFor(UvcDevice* dev, CameraWorker* worker);
    void dropMotion(const QString& serial);
    void watchPreset(const QString& serial, int number, int16_t x, int16_t y, int16_t z);
    void onDevChanged(const QByteArray& serial, bool added);
    void onUpgradeProgress(GlobalParams::UgProgressEnum type, const QString& uuid,
                           const QString& msg);
    void onStateUpdate(int ai_lock, int gesture_lock, int anti_flick, int zoom_ratio);
    void raise(const char* type, QJsonObject fields);

    UvcDevices* const registry_;
    SharedMotion shared_motion_;
    // By serial number, upper case.
    QHash<QString, OwnMotion> own_motion_;
    // Cameras between the start of an upgrade and its end, by unique id.
    QSet<QString> upgrading_;
    // The attitude watch of each camera's last preset recall, by serial number.
    QHash<QString, QPointer<QTimer>> preset_watches_;
    QJsonObject last_state_;
};

} // namespace kalo::pc
