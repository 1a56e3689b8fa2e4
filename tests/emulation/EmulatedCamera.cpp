/*
 * Read side of a plugged-in camera: it reports identity, video nodes and recorded traffic while
 * EmulatedBus changes the state. The mutex covers the node list and the driver pointer, which
 * binding replaces from other threads.
 */
#include "EmulatedCamera.h"

namespace kalo::pc {

EmulatedCamera::EmulatedCamera(std::shared_ptr<SimCamera> camera, EmulatedPlacement placement,
                               uint8_t devnum)
    : camera_(std::move(camera))
    , placement_(std::move(placement))
    , devnum_(devnum)
{
}

QUsbDevice::Id EmulatedCamera::id() const
{
    QUsbDevice::Id id = camera_->config().usb_id;
    id.bus = placement_.bus;
    // Only the last port of the path counts: "1.2" gives 2 and "1" gives 1.
    id.port = static_cast<quint8>(placement_.ports.section(QLatin1Char('.'), -1).toUInt());
    id.address = devnum_;
    return id;
}

QStringList EmulatedCamera::videoNodes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    QStringList nodes;
    for (const VideoNode& node : video_) {
        nodes.append(QStringLiteral("/dev/video%1").arg(node.number));
    }
    return nodes;
}

QList<V4l2XuRecord> EmulatedCamera::v4l2XuRecord() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer outlives an unbind, so the last driver's records remain available until a new
    // binding succeeds.
    return driver_ ? driver_->xuRecord() : QList<V4l2XuRecord>();
}

QList<V4l2ControlRecord> EmulatedCamera::v4l2ControlRecord() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return driver_ ? driver_->controlRecord() : QList<V4l2ControlRecord>();
}

void EmulatedCamera::clearRecords()
{
    usbfs_->clearRecord();
    std::lock_guard<std::mutex> lock(mutex_);
    if (driver_) {
        driver_->clearRecords();
    }
    camera_->clearRecords();
}

} // namespace kalo::pc
