#pragma once

#include "usb/QUsbDevice.h"
#include "uvc/CameraLink.h"

#include <QString>

#include <memory>
#include <vector>

namespace kalo::pc {

// One way of reaching cameras (Video4Linux, libuvc, the simulated camera). The registry is
// handed providers in order of preference and takes the first link one of them offers, so
// which link a camera gets is decided here and not by the registry.
class CameraLinkProvider
{
public:
    virtual ~CameraLinkProvider() = default;

    // "Video4Linux", "libuvc", "simulated": names the link in the registry's log line.
    virtual QString name() const = 0;

    // A link for the UVC camera with this Id, not yet opened, or null when this provider
    // cannot reach it. reason says why, either way, in a few words for the log ("/dev/video2,
    // the kernel driver keeps the video", "no video node"). Called on the registry's thread;
    // may probe the camera with a few transfers, each bounded by its time-out.
    virtual std::unique_ptr<CameraLink> linkFor(const QUsbDevice::Id& id, QString& reason) = 0;
};

using CameraLinkProviders = std::vector<std::shared_ptr<CameraLinkProvider>>;

} // namespace kalo::pc
