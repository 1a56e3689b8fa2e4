#pragma once

#include "serialport/SerialStation.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCamera.h"
#include "station/StationRow.h"
#include "station/UpgradeStation.h"
#include "station/UpgradeStationParts.h"
#include "uvc/UvcDevices.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace kalo::pc {
class SimCameraNetwork;
struct SimCameraNetConfig;
} // namespace kalo::pc

// The station's scheduler without a window, on a simulated bus with an empty temporary
// firmware store, its service on a free loopback port and a serial thread that sees no
// ports. What the station tells its window is kept as the window's table would show it.
// The settings the station reads are put back when the rig goes.
class StationSchedulerRig
{
public:
    StationSchedulerRig();
    ~StationSchedulerRig();

    StationSchedulerRig(const StationSchedulerRig&) = delete;
    StationSchedulerRig& operator=(const StationSchedulerRig&) = delete;

    // Camera `index` has its own place on the bus, unique id and serial number.
    static kalo::pc::SimCameraConfig cameraConfig(int index);
    static QString uuidHex(const kalo::pc::SimCameraConfig& config);
    static QString rowKey(const kalo::pc::SimCameraConfig& config);

    std::shared_ptr<kalo::pc::SimCamera> addCamera(int index);
    bool plug(const std::shared_ptr<kalo::pc::SimCamera>& camera);
    bool unplug(const std::shared_ptr<kalo::pc::SimCamera>& camera);
    // The camera's network personality on the rig's bus, not plugged in; kept by the rig.
    kalo::pc::SimCameraNetwork* addNetworkCamera(const std::shared_ptr<kalo::pc::SimCamera>& camera,
                                                 const kalo::pc::SimCameraNetConfig& config);

    // Builds the station from `parts` and `registry_options` as the test left them.
    kalo::pc::UpgradeStation& start();
    kalo::pc::UpgradeStation& station() { return *station_; }

    // A report as the service raises it once a camera posted it.
    static void report(kalo::pc::GlobalParams::UgProgressEnum type, const QString& uuid_hex,
                       const QString& msg);
    // The upgrade frames (8/0x061) the camera received.
    static int upgradeFrames(const kalo::pc::SimCamera& camera);

    QString firmwareDir() const { return fw_dir_; }

    // The rows the window would show now, and every key removed, in order.
    QHash<QString, kalo::pc::StationRow> rows;
    QStringList removed;
    int changes = 0;

    // What the serial thread was handed to ask the station with.
    std::optional<kalo::pc::SerialStation> serial_station;

    kalo::pc::UpgradeStationParts parts;
    kalo::pc::UvcDevices::Options registry_options;

private:
    kalo::pc::SimUsbBus bus_;
    QList<std::shared_ptr<kalo::pc::SimCamera>> cameras_;
    std::vector<std::unique_ptr<kalo::pc::SimCameraNetwork>> networks_;
    QTemporaryDir root_;
    QString fw_dir_;
    std::unique_ptr<kalo::pc::UpgradeStation> station_;

    int saved_period_;
    bool saved_repeat_ok_;
    bool saved_repeat_error_;
    int saved_com_method_;
    QString saved_firmware_dir_;
};
