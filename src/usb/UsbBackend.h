#pragma once

#include "usb/QUsbDevice.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace kalo::pc {

// One change on the bus as a backend saw it.
struct UsbEvent
{
    bool arrived;
    QUsbDevice::Id id;
};

// Where the hot-plug monitor's events come from: the real bus through libusb, or the
// simulated bus of the tests and the demo. A backend reports raw events from a thread of its
// choice; the monitor moves them to its own thread and drops the repeats buses produce.
class UsbBackend
{
public:
    // Called for every change, from the backend's own thread (or the thread changing a
    // simulated bus), never from two threads at once for one backend.
    using Handler = std::function<void(const UsbEvent& event)>;
    using Factory = std::function<std::unique_ptr<UsbBackend>()>;

    virtual ~UsbBackend() = default;

    // "libusb" or "sim": lets a test prove which bus it is watching.
    virtual QString name() const = 0;

    // Begins watching. Fills present with the devices on the bus at this moment; every change
    // after that snapshot reaches handler. A change already in the snapshot may be reported
    // again. Returns false when the bus cannot be watched; handler is then never called.
    virtual bool start(Handler handler, QUsbDevice::IdList* present) = 0;

    // Ends watching within a bounded time; once it returns, handler is never called again.
    virtual void stop() = 0;

    // The changes that turn the list before into the list after: removals first, so that a
    // device re-enumerating at the same place reads as leaving and then arriving.
    static QVector<UsbEvent> changesBetween(const QUsbDevice::IdList& before,
                                            const QUsbDevice::IdList& after);

    // The backend a monitor built without one uses: what the factory installed last makes,
    // or libusb when none is installed. An empty factory restores libusb.
    static std::unique_ptr<UsbBackend> createDefault();
    static void setDefaultFactory(Factory factory);
};

} // namespace kalo::pc
