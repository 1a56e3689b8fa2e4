/*
 * Passes the calls of a camera link on to the shared simulated camera, as long as this link is
 * open. Whether it is open is a flag of the link itself, set by a successful open() and dropped by
 * close(). While it is clear, transfers fail with SIM_ERROR_NO_DEVICE without reaching the camera;
 * listing devices works without opening.
 */
#include "sim/camera/SimCameraLink.h"

namespace kalo::pc {

SimCameraLink::SimCameraLink(std::shared_ptr<SimCamera> camera)
    : camera_(std::move(camera))
{
}

int SimCameraLink::deviceList(QList<QUsbDevice::Id>& ids)
{
    return camera_->deviceList(ids);
}

int SimCameraLink::open(const QUsbDevice::Id& id)
{
    // A second open succeeds without asking the camera, so an open_error injected meanwhile shows
    // only after close().
    if (open_) {
        return 0;
    }
    const int res = camera_->open(id);
    open_ = res == 0;
    return res;
}

bool SimCameraLink::isOpen() const
{
    return open_;
}

void SimCameraLink::close()
{
    // Only the flag changes; the camera is not told.
    open_ = false;
}

QString SimCameraLink::errorText(int code) const
{
    switch (code) {
    case SIM_ERROR_IO:
        return QStringLiteral("Input/output error");
    case SIM_ERROR_ACCESS:
        return QStringLiteral("Access denied (insufficient permissions)");
    case SIM_ERROR_NO_DEVICE:
        return QStringLiteral("No such device (it may have been disconnected)");
    case SIM_ERROR_TIMEOUT:
        return QStringLiteral("Operation timed out");
    case SIM_ERROR_PIPE:
        return QStringLiteral("Pipe error");
    // Any code outside SimUsbError lands here, 0 included.
    default:
        return QStringLiteral("Unknown error");
    }
}

int SimCameraLink::extensionUnitId()
{
    // Without an open link the answer is -1, not SIM_ERROR_NO_DEVICE.
    return open_ ? camera_->extensionUnitId() : -1;
}

int SimCameraLink::xuSetCur(uint8_t unit, uint8_t selector, const uint8_t* data, int len)
{
    return open_ ? camera_->xuSetCur(unit, selector, data, len) : SIM_ERROR_NO_DEVICE;
}

int SimCameraLink::xuGet(uint8_t unit, uint8_t selector, uint8_t* data, int len, Request req)
{
    return open_ ? camera_->xuGet(unit, selector, data, len, req) : SIM_ERROR_NO_DEVICE;
}

int SimCameraLink::zoomAbsoluteGet(uint16_t& value, Request req)
{
    return open_ ? camera_->zoomAbsoluteGet(value, req) : SIM_ERROR_NO_DEVICE;
}

int SimCameraLink::zoomAbsoluteSet(uint16_t value)
{
    return open_ ? camera_->zoomAbsoluteSet(value) : SIM_ERROR_NO_DEVICE;
}

int SimCameraLink::powerLineFrequencyGet(uint8_t& value)
{
    return open_ ? camera_->powerLineFrequencyGet(value) : SIM_ERROR_NO_DEVICE;
}

int SimCameraLink::powerLineFrequencySet(uint8_t value)
{
    return open_ ? camera_->powerLineFrequencySet(value) : SIM_ERROR_NO_DEVICE;
}

} // namespace kalo::pc
