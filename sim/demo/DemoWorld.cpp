/*
 * Stages the demo by redirecting the process-wide GlobalParams. The constructor saves three
 * settings, starts the cloud, then plugs a simulated camera into the bus. makeRegistry() hands out
 * a device registry whose links lead to that camera, and the destructor writes the saved settings
 * back.
 */
#include "sim/demo/DemoWorld.h"

#include "cloud/SimCloudServer.h"
#include "comm/AppDirs.h"
#include "comm/GlobalParams.h"
#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraLink.h"
#include "sim/camera/SimCameraNetwork.h"
#include "uvc/UvcDevices.h"

#include <QDebug>

namespace kalo::pc {

namespace {

// The camera's HTTP server and the PC-side service live in one network namespace here, so
// they cannot share the default port.
constexpr quint16 kCameraPort = 10087;

} // namespace

DemoWorld::DemoWorld(QObject* parent)
    : QObject(parent)
{
    // Saved before the first overwrite below; otherwise the destructor would restore the demo's
    // own values.
    GlobalParams& params = GlobalParams::get();
    saved_query_url_ = params.fw_query_url;
    saved_device_port_ = params.device_port;
    saved_ug_enable_ = params.ug_enable;

    const QString root = AppDirs::sharedDataDir() + "/cloud";
    cloud_ = std::make_unique<SimCloudServer>(root);
    if (cloud_->listen())
        params.fw_query_url = cloud_->queryUrl();
    else
        qWarning() << "Demo cloud cannot listen; firmware and software checks will fail";
    params.device_port = kCameraPort;
    params.ug_enable = true;

    bus_.selectAsDefault();
    camera_ = std::make_shared<SimCamera>();
    SimCameraNetConfig config;
    // Must equal params.device_port, or the host would look for the camera on another port.
    config.device_port = kCameraPort;
    config.upgrader.enabled = true;
    network_ = std::make_unique<SimCameraNetwork>(camera_, bus_, config);
    network_->plug();
    qInfo() << "Demo camera plugged in; cloud at" << params.fw_query_url;
}

DemoWorld::~DemoWorld()
{
    GlobalParams& params = GlobalParams::get();
    params.fw_query_url = saved_query_url_;
    params.device_port = saved_device_port_;
    params.ug_enable = saved_ug_enable_;
}

std::unique_ptr<UvcDevices> DemoWorld::makeRegistry()
{
    // The factory captures the shared pointer instead of this, so it keeps the camera alive
    // however long the registry exists.
    auto camera = camera_;
    return std::make_unique<UvcDevices>(
        [camera](const QUsbDevice::Id&, UvcDevice::DevMode) {
            return std::make_unique<SimCameraLink>(camera);
        },
        UvcDevices::Options());
}

} // namespace kalo::pc
