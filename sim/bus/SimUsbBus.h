#pragma once

#include "usb/QUsbDevice.h"
#include "usb/UsbBackend.h"

#include <memory>

namespace kalo::pc {

// A USB bus without hardware, on which tests and the demo plug, unplug and re-enumerate
// devices given by their Id. Any number of monitors may watch it, each through a backend
// made by createBackend(); every monitor sees every change, in the order the changes were
// made. Safe to change from any thread (a simulated camera re-enumerates from its own).
// The bus's state is shared with the backends made from it, so either may outlive the other.
class SimUsbBus
{
public:
    SimUsbBus();
    ~SimUsbBus();

    SimUsbBus(const SimUsbBus&) = delete;
    SimUsbBus& operator=(const SimUsbBus&) = delete;

    // Puts a device on the bus; false (and nothing reported) when it is already there.
    bool plug(const QUsbDevice::Id& id);
    // Takes a device off the bus; false (and nothing reported) when it is not there.
    bool unplug(const QUsbDevice::Id& id);
    // A device leaving as one Id and coming back as another, with no other change on the bus
    // in between. False, and the bus untouched, when oldId is absent or newId already present.
    bool replug(const QUsbDevice::Id& oldId, const QUsbDevice::Id& newId);

    // Reports a change without making it, as a real bus sometimes does: an arrival twice, a
    // removal without an arrival. The monitors are expected to drop these.
    void reportArrival(const QUsbDevice::Id& id);
    void reportRemoval(const QUsbDevice::Id& id);

    QUsbDevice::IdList devices() const;
    bool contains(const QUsbDevice::Id& id) const;
    // Backends currently started on this bus.
    int watcherCount() const;

    std::unique_ptr<UsbBackend> createBackend() const;
    // From now on a monitor built without a backend watches this bus, until
    // UsbBackend::setDefaultFactory({}). The selection keeps the bus's state alive, so a
    // monitor built after this object is gone watches an empty bus, never libusb.
    void selectAsDefault() const;

    // Opaque; shared with the backends made from this bus.
    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace kalo::pc
