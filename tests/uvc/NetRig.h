#pragma once

#include "comm/GlobalParams.h"
#include "sim/camera/SimCameraHttpApi.h"
#include "uvc/UvcDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>

#include <memory>

// A network-mode camera object facing the simulated camera's HTTP API on loopback, as it
// faces a camera after initialisation: inited, its address known, its unique id read. The
// camera port of the global parameters points at the API while the rig lives.
struct NetRig
{
    explicit NetRig(const kalo::pc::SimCameraNetConfig& config = kalo::pc::SimCameraNetConfig(),
                    const kalo::pc::SimCameraConfig& camera = kalo::pc::SimCameraConfig())
        : api(camera)
        , saved_port(kalo::pc::GlobalParams::get().device_port)
    {
        api.setConfig(config);
        listening = api.listen(QHostAddress::LocalHost, 0);
        kalo::pc::GlobalParams::get().device_port = api.serverPort();
        device = std::make_unique<kalo::pc::UvcDevice>(
            camera.usb_id, std::unique_ptr<kalo::pc::CameraLink>(), kalo::pc::UvcDevice::NET_MODE);
        device->inited_ = true;
        device->dev_ip_ = QStringLiteral("127.0.0.1");
        device->dev_uuid_ = camera.unique_id;
        kalo::pc::UvcDevice::NetOptions options;
        options.camera_connect_timeout_ms = 2000;
        options.answer_timeout_ms = 500;
        device->setNetOptions(options);
    }
    ~NetRig() { kalo::pc::GlobalParams::get().device_port = saved_port; }

    NetRig(const NetRig&) = delete;
    NetRig& operator=(const NetRig&) = delete;

    // Where exported log archives land.
    static QString logDir()
    {
        return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../log"));
    }

    // Whether the camera was asked to reboot through its API.
    bool rebootRequested() const
    {
        for (const kalo::pc::SimHttpRecord& record : api.requests()) {
            if (record.method == "POST" && record.path == "/run_shell_script"
                && record.body == "reboot")
                return true;
        }
        return false;
    }

    kalo::pc::SimCameraHttpApi api;
    const quint16 saved_port;
    bool listening = false;
    std::unique_ptr<kalo::pc::UvcDevice> device;
};
