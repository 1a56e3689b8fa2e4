#pragma once

#include "EmulatedCamera.h"

#include "UmockdevApi.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kalo::pc {

// A umockdev testbed on which simulated cameras are plugged in as USB devices, the way the
// kernel shows them: sysfs records under a PCI host controller (and hubs), usbfs nodes that
// move control transfers to and from the camera, and with the class driver bound its video
// nodes. Adding and removing sends the uevents the hot-plug monitors of libusb and udev see.
// The process must run under umockdev's preload library (PreloadRelaunch).
class EmulatedBus
{
public:
    EmulatedBus();
    ~EmulatedBus();

    EmulatedBus(const EmulatedBus&) = delete;
    EmulatedBus& operator=(const EmulatedBus&) = delete;

    bool isReady() const { return testbed_ != nullptr; }

    // Plugs the camera in with the next free device number of its bus; null on failure.
    // The bus keeps the returned object until it is destroyed.
    EmulatedCamera* plug(std::shared_ptr<SimCamera> camera, const EmulatedPlacement& where);
    // The camera leaves the bus as on a real unplug: transfers in flight fail, open files get
    // ENODEV, the nodes and sysfs records go with "remove" uevents, children first.
    void unplug(EmulatedCamera* camera);
    void unplugAll();

private:
    int bindDriver(EmulatedCamera* camera, bool bind);
    bool addVideoNodes(EmulatedCamera* camera);
    void removeVideoNodes(EmulatedCamera* camera);
    int allocateVideoNumber();
    bool addRecord(const QString& record);
    void removeDevice(const QString& sys_path);

    UMockdevTestbed* testbed_ = nullptr;
    QString root_;
    std::recursive_mutex mutex_;
    std::map<uint8_t, uint8_t> next_devnum_;
    std::vector<std::unique_ptr<EmulatedCamera>> cameras_;
    // Nodes whose files may still be open: their numbers are not handed out again until the
    // last file is gone, as the kernel does.
    std::map<int, std::weak_ptr<V4l2Node>> retired_;
};

} // namespace kalo::pc
