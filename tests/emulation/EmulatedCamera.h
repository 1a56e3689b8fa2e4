#pragma once

#include "EmulatedUvcDriver.h"
#include "UsbfsNode.h"
#include "V4l2Node.h"

#include "sim/camera/SimCamera.h"
#include "usb/QUsbDevice.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

namespace kalo::pc {

// Where a camera is plugged in: bus number, the port path below the root hub ("1" for a
// root port, "1.2" for port 2 of a hub on root port 1) and whether the class driver binds.
struct EmulatedPlacement
{
    uint8_t bus = 1;
    QString ports = QStringLiteral("1");
    bool kernel_driver = false;
};

// One simulated camera plugged into the emulated bus: its sysfs record, its usbfs node and,
// while the class driver holds it, its video nodes. Made and changed by EmulatedBus only; the
// records stay readable after the camera was unplugged.
class EmulatedCamera
{
public:
    std::shared_ptr<SimCamera> camera() const { return camera_; }
    // The Id as the hot-plug monitor and the links report it (address = device number).
    QUsbDevice::Id id() const;
    uint8_t devnum() const { return devnum_; }
    QString sysPath() const { return sys_path_; }
    QString usbfsPath() const { return usbfs_path_; }
    bool isPlugged() const { return plugged_; }
    bool driverBound() const { return driver_bound_; }
    // "/dev/video0" and the like, capture node first; empty while no driver is bound.
    QStringList videoNodes() const;

    QList<UsbfsControlRecord> usbfsRecord() const { return usbfs_->controlRecord(); }
    int usbfsClaims() const { return usbfs_->claimedInterfaces(); }
    // The records of the driver binding now (or last) held; empty when none ever bound.
    QList<V4l2XuRecord> v4l2XuRecord() const;
    QList<V4l2ControlRecord> v4l2ControlRecord() const;
    void clearRecords();

private:
    friend class EmulatedBus;

    struct VideoNode
    {
        int number = -1;
        QString sys_path;
        std::shared_ptr<V4l2Node> node;
    };

    EmulatedCamera(std::shared_ptr<SimCamera> camera, EmulatedPlacement placement, uint8_t devnum);

    const std::shared_ptr<SimCamera> camera_;
    const EmulatedPlacement placement_;
    const uint8_t devnum_;
    QString name_;
    QString sys_path_;
    QString usbfs_path_;
    std::shared_ptr<UsbfsNode> usbfs_;
    std::atomic<bool> plugged_{false};
    std::atomic<bool> driver_bound_{false};
    mutable std::mutex mutex_;
    std::shared_ptr<EmulatedUvcDriver> driver_;
    QList<VideoNode> video_;
};

} // namespace kalo::pc
