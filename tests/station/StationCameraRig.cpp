#include "StationCameraRig.h"

#include "PackageImage.h"

#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "sim/camera/SimCameraLink.h"
#include "sim/camera/SimCameraNetwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using kalo::pc::GlobalParams;
using kalo::pc::HttpServiceConfig;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimCameraLink;
using kalo::pc::SimCameraNetConfig;
using kalo::pc::SimCameraNetwork;
using kalo::pc::Util;
using kalo::pc::UvcDevice;
using kalo::pc::UvcDevices;

namespace {

constexpr int kWaitMs = 20000;

} // namespace

StationCameraRig::StationCameraRig()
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
        auto registry = std::make_unique<UvcDevices>(link_factory, registry_options);
        registry_ = registry.get();
        return registry;
    };
    HttpServiceConfig service;
    service.params = &params;
    service.firmware_dir = fw_dir_;
    service.address = QHostAddress(QHostAddress::LocalHost);
    service.port = 0;
    parts.service = service;
    parts.download_dir = fw_dir_;
    parts.log_dir = root_.path() + "/log";
}

StationCameraRig::~StationCameraRig()
{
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

SimCameraConfig StationCameraRig::cameraConfig(int index)
{
    SimCameraConfig config;
    config.usb_id.port = static_cast<quint8>(3 + index);
    config.unique_id[23] = static_cast<char>(0xA0 + index);
    config.serial_number
        = QStringLiteral("KV2P23120000%1").arg(index, 2, 10, QLatin1Char('0')).toLatin1();
    config.device_info = config.device_info.left(8) + config.unique_id;
    return config;
}

QString StationCameraRig::uuidHex(const SimCameraConfig& config)
{
    return QString::fromLatin1(config.unique_id.toHex().toUpper());
}

QString StationCameraRig::rowKey(const SimCameraConfig& config)
{
    return uuidHex(config).right(16);
}

std::shared_ptr<SimCamera> StationCameraRig::addCamera(int index)
{
    auto camera = std::make_shared<SimCamera>(cameraConfig(index));
    cameras_.append(camera);
    return camera;
}

bool StationCameraRig::plug(const std::shared_ptr<SimCamera>& camera)
{
    return bus_.plug(camera->config().usb_id);
}

bool StationCameraRig::unplug(const std::shared_ptr<SimCamera>& camera)
{
    return bus_.unplug(camera->config().usb_id);
}

bool StationCameraRig::restartWithVersion(const std::shared_ptr<SimCamera>& camera,
                                          const QString& version)
{
    if (registry_ == nullptr)
        return false;
    QByteArray uuid = camera->config().unique_id;
    if (!unplug(camera) || !QTest::qWaitFor([&] { return !registry_->containDev(uuid); }, kWaitMs))
        return false;
    camera->setVersion(Util::verStrToUint(version));
    QSignalSpy announced(registry_, &UvcDevices::devChanged);
    if (!plug(camera))
        return false;
    const QByteArray sn = camera->config().serial_number;
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& args : qAsConst(announced)) {
                if (args.at(0).toByteArray() == sn && args.at(1).toBool())
                    return true;
            }
            return false;
        },
        kWaitMs);
}

bool StationCameraRig::storePackage()
{
    return PackageImage::standard().write(fw_dir_ + PackageImage::standardName());
}

QList<QJsonObject> StationCameraRig::historyRecords() const
{
    QList<QJsonObject> records;
    QFile file(parts.log_dir + "/upgrade-history.jsonl");
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    }
    return records;
}

SimCameraNetwork* StationCameraRig::addNetworkCamera(const std::shared_ptr<SimCamera>& camera,
                                                     const SimCameraNetConfig& config)
{
    networks_.push_back(std::make_unique<SimCameraNetwork>(camera, bus_, config));
    return networks_.back().get();
}

void StationCameraRig::scheduleOneUpgrade()
{
    GlobalParams& params = GlobalParams::get();
    params.upgrade_period = 180000;
    params.repeat_upgrade_ok = false;
    params.repeat_upgrade_error = false;
    params.com_method = 0;
}
