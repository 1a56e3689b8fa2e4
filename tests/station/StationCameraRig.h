#pragma once

#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCamera.h"
#include "station/UpgradeStationParts.h"
#include "uvc/UvcDevices.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace kalo::pc {
class SimCameraNetwork;
struct SimCameraNetConfig;
} // namespace kalo::pc

// What every upgrade station under test stands on: cameras that plug and unplug on a
// simulated bus, an empty temporary firmware store that the store, the service and the
// downloads share, and the station's service on a free loopback port. The station itself,
// its serial thread and its window are the deriving rig's. The settings the station reads
// are put back when the rig goes.
class StationCameraRig
{
public:
    StationCameraRig();
    ~StationCameraRig();

    StationCameraRig(const StationCameraRig&) = delete;
    StationCameraRig& operator=(const StationCameraRig&) = delete;

    // Camera `index` has its own place on the bus, unique id and serial number.
    static kalo::pc::SimCameraConfig cameraConfig(int index);
    static QString uuidHex(const kalo::pc::SimCameraConfig& config);
    // The station's row key: the last eight bytes of the unique id.
    static QString rowKey(const kalo::pc::SimCameraConfig& config);

    std::shared_ptr<kalo::pc::SimCamera> addCamera(int index);
    bool plug(const std::shared_ptr<kalo::pc::SimCamera>& camera);
    bool unplug(const std::shared_ptr<kalo::pc::SimCamera>& camera);
    // The camera restarting after its upgrade: it leaves the station's registry and is
    // announced again, reporting `version`; while the station stands. False when either step
    // did not happen in time.
    bool restartWithVersion(const std::shared_ptr<kalo::pc::SimCamera>& camera,
                            const QString& version);
    // The standard package in the store, for stations that start after this.
    bool storePackage();
    // The lines of the upgrade history the station wrote.
    QList<QJsonObject> historyRecords() const;
    // The network personality of a camera from addCamera(), on the rig's bus; not plugged
    // in. The rig keeps it until it goes.
    kalo::pc::SimCameraNetwork* addNetworkCamera(const std::shared_ptr<kalo::pc::SimCamera>& camera,
                                                 const kalo::pc::SimCameraNetConfig& config);

    // One upgrade a camera over the USB link, the record kept long after it: no repeats.
    static void scheduleOneUpgrade();

    QString firmwareDir() const { return fw_dir_; }

    kalo::pc::UpgradeStationParts parts;
    // How the station's registry waits for cameras; read when the station is built.
    kalo::pc::UvcDevices::Options registry_options;

private:
    kalo::pc::SimUsbBus bus_;
    // The station's registry, owned by the station, once built.
    kalo::pc::UvcDevices* registry_ = nullptr;
    QList<std::shared_ptr<kalo::pc::SimCamera>> cameras_;
    std::vector<std::unique_ptr<kalo::pc::SimCameraNetwork>> networks_;
    QTemporaryDir root_;
    QString fw_dir_;

    int saved_period_;
    bool saved_repeat_ok_;
    bool saved_repeat_error_;
    int saved_com_method_;
    QString saved_firmware_dir_;
};
