#include "StationSchedulerRig.h"

#include "serialport/SerialPortManagerConfig.h"
#include "sim/camera/SimCameraLink.h"
#include "sim/camera/SimCameraNetwork.h"

#include <QCoreApplication>
#include <QDir>

using kalo::pc::GlobalParams;
using kalo::pc::HttpServiceConfig;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimCameraLink;
using kalo::pc::SimCameraNetConfig;
using kalo::pc::SimCameraNetwork;
using kalo::pc::StationRow;
using kalo::pc::UpgradeStation;
using kalo::pc::UvcDevice;
using kalo::pc::UvcDevices;

StationSchedulerRig::StationSchedulerRig()
{
    GlobalParams& params = GlobalParams::get();
    saved_period_ = params.upgrade_period;
    saved_repeat_ok_ = params.repeat_upgrade_ok;
    saved_repeat_error_ = params.repeat_upgrade_error;
    saved_com_method_ = params.com_method;
    saved_firmware_dir_ = params.firmware_dir;

    bus_.selectAsDefault();
    fw_dir_ = root_.path() + "/firmware/";
    QDir().mkpath(fw_dir_);
    // The store finds its directory relative to the executable.
    params.firmware_dir
        = "/" + QDir(QCoreApplication::applicationDirPath()).relativeFilePath(fw_dir_) + "/";

    registry_options.add_wait_ms = 0;
    parts.make_registry = [this] {
        auto link_factory = [this](const QUsbDevice::Id& id, UvcDevice::DevMode) {
            for (const auto& camera : qAsConst(cameras_)) {
                if (camera->config().usb_id == id)
                    return std::make_unique<SimCameraLink>(camera);
            }
            SimCameraConfig absent;
            absent.faults.unplugged = true;
            return std::make_unique<SimCameraLink>(std::make_shared<SimCamera>(absent));
        };
        return std::make_unique<UvcDevices>(link_factory, registry_options);
    };
    parts.serial_setup = [this](kalo::pc::SerialPortManagerConfig& config) {
        serial_station.emplace(config.station);
        config.list_ports = [] { return QStringList(); };
        config.quiet_sleep_ms = 50;
        config.pass_sleep_ms = 100;
    };
    HttpServiceConfig service;
    service.params = &params;
    service.firmware_dir = fw_dir_;
    service.address = QHostAddress(QHostAddress::LocalHost);
    service.port = 0;
    parts.service = service;
    parts.download_dir = fw_dir_;
}

StationSchedulerRig::~StationSchedulerRig()
{
    station_.reset();
    // Off the bus, and their links down, before the bus goes.
    networks_.clear();
    kalo::pc::UsbBackend::setDefaultFactory({});
    GlobalParams& params = GlobalParams::get();
    params.upgrade_period = saved_period_;
    params.repeat_upgrade_ok = saved_repeat_ok_;
    params.repeat_upgrade_error = saved_repeat_error_;
    params.com_method = saved_com_method_;
    params.firmware_dir = saved_firmware_dir_;
}

SimCameraConfig StationSchedulerRig::cameraConfig(int index)
{
    SimCameraConfig config;
    config.usb_id.port = static_cast<quint8>(3 + index);
    config.unique_id[23] = static_cast<char>(0xA0 + index);
    config.serial_number
        = QStringLiteral("KV2P23120000%1").arg(index, 2, 10, QLatin1Char('0')).toLatin1();
    config.device_info = config.device_info.left(8) + config.unique_id;
    return config;
}

QString StationSchedulerRig::uuidHex(const SimCameraConfig& config)
{
    return QString::fromLatin1(config.unique_id.toHex().toUpper());
}

QString StationSchedulerRig::rowKey(const SimCameraConfig& config)
{
    return uuidHex(config).right(16);
}

std::shared_ptr<SimCamera> StationSchedulerRig::addCamera(int index)
{
    auto camera = std::make_shared<SimCamera>(cameraConfig(index));
    cameras_.append(camera);
    return camera;
}

bool StationSchedulerRig::plug(const std::shared_ptr<SimCamera>& camera)
{
    return bus_.plug(camera->config().usb_id);
}

bool StationSchedulerRig::unplug(const std::shared_ptr<SimCamera>& camera)
{
    return bus_.unplug(camera->config().usb_id);
}

SimCameraNetwork* StationSchedulerRig::addNetworkCamera(const std::shared_ptr<SimCamera>& camera,
                                                        const SimCameraNetConfig& config)
{
    networks_.push_back(std::make_unique<SimCameraNetwork>(camera, bus_, config));
    return networks_.back().get();
}

UpgradeStation& StationSchedulerRig::start()
{
    station_ = std::make_unique<UpgradeStation>(parts);
    QObject::connect(station_.get(), &UpgradeStation::rowAdded, station_.get(),
                     [this](const StationRow& row) { rows.insert(row.key, row); });
    QObject::connect(station_.get(), &UpgradeStation::rowChanged, station_.get(),
                     [this](const StationRow& row) {
                         ++changes;
                         // The window updates only rows it shows.
                         if (rows.contains(row.key))
                             rows.insert(row.key, row);
                     });
    QObject::connect(station_.get(), &UpgradeStation::rowRemoved, station_.get(),
                     [this](const QString& key) {
                         rows.remove(key);
                         removed.append(key);
                     });
    station_->start();
    return *station_;
}

void StationSchedulerRig::report(GlobalParams::UgProgressEnum type, const QString& uuid_hex,
                                 const QString& msg)
{
    emit GlobalParams::get().devUpgradeProgress(type, uuid_hex, msg);
}

int StationSchedulerRig::upgradeFrames(const SimCamera& camera)
{
    int count = 0;
    for (const auto& frame : camera.frames())
        count += frame.cmd_set == 8 && frame.cmd_id == 0x061 ? 1 : 0;
    return count;
}
