#pragma once

#include "comm/GlobalParams.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraNetConfig.h"
#include "sim/serial/SimSerialCamera.h"
#include "station/UpgradeStationParts.h"
#include "uvc/UvcDevices.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class QProgressBar;
class QTableWidget;
class UpgradePcUI;

namespace kalo::pc {
class SimCameraNetwork;
}

// One upgrade station on a simulated bus: cameras that plug and unplug there, serial
// cameras on pseudo-terminals, a temporary firmware tree that the store, the service and the
// downloads share, and the station's own service on a free loopback port. Reports reach the
// station the way a camera sends them, as HTTP posts to that service. The settings the
// station reads are put back when the rig goes.
class StationRig
{
public:
    // A switch-to-network frame as the camera received it.
    struct Switch
    {
        uint16_t cmd_id = 0;
        QByteArray payload;
    };

    StationRig();
    ~StationRig();

    StationRig(const StationRig&) = delete;
    StationRig& operator=(const StationRig&) = delete;

    // Camera `index` has its own place on the bus, unique id and serial number.
    static kalo::pc::SimCameraConfig cameraConfig(int index);
    static QString uuidHex(const kalo::pc::SimCameraConfig& config);
    // The station's row key: the last eight bytes of the unique id.
    static QString rowKey(const kalo::pc::SimCameraConfig& config);

    std::shared_ptr<kalo::pc::SimCamera> addCamera(int index);
    bool plug(const std::shared_ptr<kalo::pc::SimCamera>& camera);
    bool unplug(const std::shared_ptr<kalo::pc::SimCamera>& camera);
    // The network personality of a camera from addCamera(), on the rig's bus; not plugged
    // in. The rig keeps it until it goes.
    kalo::pc::SimCameraNetwork* addNetworkCamera(const std::shared_ptr<kalo::pc::SimCamera>& camera,
                                                 const kalo::pc::SimCameraNetConfig& config);
    // Serial cameras must be added before start(); they are plugged in at once. Given the
    // camera's network side, the camera comes up there when the serial link hands it over.
    std::shared_ptr<kalo::pc::SimSerialCamera>
    addSerialCamera(int index, kalo::pc::SimCameraNetwork* network = nullptr);

    // Builds the station from `parts` as the test left them.
    UpgradePcUI& start();
    void stop();
    UpgradePcUI& station() { return *station_; }
    // Waits until the station's service listens; 0 when it never did.
    quint16 servicePort();

    // A report posted by the camera; true when the service accepted it. The report has been
    // handled by the station when this returns.
    bool postReport(kalo::pc::GlobalParams::UgProgressEnum type, const QString& uuid,
                    const QString& msg);

    QTableWidget* table();
    int rowOf(const kalo::pc::SimCameraConfig& config);
    QString cell(int row, int column);
    QColor resultColour(int row);
    int progress(int row);

    static QList<Switch> switches(const kalo::pc::SimCamera& camera, uint16_t cmd_id);

    QString firmwareDir() const { return fw_dir_; }

    kalo::pc::UpgradeStationParts parts;
    // How the station's registry waits for cameras; read when the station is built.
    kalo::pc::UvcDevices::Options registry_options;

private:
    kalo::pc::SimUsbBus bus_;
    QList<std::shared_ptr<kalo::pc::SimCamera>> cameras_;
    QList<std::shared_ptr<kalo::pc::SimSerialCamera>> serial_cameras_;
    std::vector<std::unique_ptr<kalo::pc::SimCameraNetwork>> networks_;
    QTemporaryDir root_;
    QString fw_dir_;
    std::unique_ptr<UpgradePcUI> station_;
    QNetworkAccessManager network_;

    int saved_period_;
    bool saved_repeat_ok_;
    bool saved_repeat_error_;
    int saved_com_method_;
    QString saved_firmware_dir_;
};
