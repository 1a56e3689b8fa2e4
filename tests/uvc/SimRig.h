#pragma once

#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraLink.h"
#include "uvc/UvcDevice.h"

#include <QElapsedTimer>
#include <QThread>

#include <memory>

// One simulated camera behind the real camera object and its thread, the way the
// application reaches a camera; only the link underneath is the simulated one.
struct SimRig
{
    explicit SimRig(const kalo::pc::SimCameraConfig& config = kalo::pc::SimCameraConfig(),
                    kalo::pc::UvcDevice::DevMode mode = kalo::pc::UvcDevice::UVC_MODE)
        : camera(std::make_shared<kalo::pc::SimCamera>(config))
        , device(std::make_unique<kalo::pc::UvcDevice>(
              config.usb_id, std::make_unique<kalo::pc::SimCameraLink>(camera), mode))
    {
    }

    // Opened and marked initialised, as the registry leaves a camera after initialisation.
    bool openInited()
    {
        if (device->open() != 0) {
            return false;
        }
        device->inited_ = true;
        return true;
    }

    // Waits, processing nothing, until pred holds or ms pass.
    template<typename Pred>
    static bool waitUntil(Pred pred, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (!pred()) {
            if (timer.elapsed() > ms) {
                return false;
            }
            QThread::msleep(5);
        }
        return true;
    }

    std::shared_ptr<kalo::pc::SimCamera> camera;
    std::unique_ptr<kalo::pc::UvcDevice> device;
};
