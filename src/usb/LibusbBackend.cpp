/*
 * Watches the USB bus through a libusb context of its own and passes arrivals and departures to
 * one handler. Starting takes a snapshot of the bus and launches one thread, which either lets
 * libusb run the hot-plug callback or compares successive device lists. Both ways turn devices
 * into plain Ids with the same helper, so the handler sees the same events from either. Stopping
 * wakes and joins that thread before the callback, context and handler it uses are released.
 */
#include "usb/LibusbBackend.h"

#include "usb/UsbLog.h"

#include <QDebug>

#include <chrono>

namespace kalo::pc {

LibusbBackend::LibusbBackend(Watch watch)
    : watch_(watch)
{
}

LibusbBackend::~LibusbBackend()
{
    stop();
}

QString LibusbBackend::name() const
{
    return QStringLiteral("libusb");
}

bool LibusbBackend::start(Handler handler, QUsbDevice::IdList* present)
{
    if (ctx_) {
        qCWarning(lcUsb) << "libusb monitor already started";
        return false;
    }
    // A context of our own: the camera link's libuvc context and this monitor never share
    // event handling.
    int rc = libusb_init(&ctx_);
    // The null context marks the backend as not started, so a later start can try again and stop
    // has nothing to undo.
    if (rc != LIBUSB_SUCCESS) {
        qCCritical(lcUsb) << "libusb_init fail:" << libusb_strerror(rc) << rc;
        ctx_ = nullptr;
        return false;
    }
    // Set before the callback is registered and the thread starts, since both use it.
    handler_ = std::move(handler);
    stopping_ = false;
    hotplug_ = false;

    // The callback is registered before the list is taken: a change in between is then both
    // in the list and reported, and the monitor drops the repeat, so none is missed.
    if (watch_ == Watch::Automatic && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        // Without the enumerate flag libusb reports changes only, so the devices already plugged
        // in come from the list taken below.
        rc = libusb_hotplug_register_callback(
            ctx_, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
            LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &LibusbBackend::onHotplug, this, &callback_handle_);
        if (rc == LIBUSB_SUCCESS) {
            hotplug_ = true;
        } else {
            qCWarning(lcUsb)
                << "libusb hot-plug registration failed, comparing device lists instead:"
                << libusb_strerror(rc) << rc;
        }
    }

    const QUsbDevice::IdList initial = listDevices();
    if (present) {
        *present = initial;
    }
    if (hotplug_) {
        thread_ = std::thread([this] { runHotplug(); });
    } else {
        // The thread compares against the very list handed to the caller, so a change before its
        // first round is still reported.
        thread_ = std::thread([this, initial] { runPolling(initial); });
    }
    return true;
}

void LibusbBackend::stop()
{
    if (!ctx_) {
        return;
    }
    {
        // Setting the flag under the mutex keeps it from falling between a waiting thread's check
        // and its sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(wake_mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The condition variable wakes the polling wait; this call ends a wait inside libusb's event
    // handling.
    libusb_interrupt_event_handler(ctx_);
    if (thread_.joinable()) {
        thread_.join();
    }
    // Only after the join, when the thread can no longer be inside the callback or using the
    // context.
    if (hotplug_) {
        libusb_hotplug_deregister_callback(ctx_, callback_handle_);
        hotplug_ = false;
    }
    libusb_exit(ctx_);
    ctx_ = nullptr;
    handler_ = nullptr;
}

int LIBUSB_CALL LibusbBackend::onHotplug(libusb_context*, libusb_device* device,
                                         libusb_hotplug_event event, void* user)
{
    auto* self = static_cast<LibusbBackend*>(user);
    QUsbDevice::Id id;
    if (readId(device, &id)) {
        self->handler_({event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, id});
    }
    return 0; // stay registered
}

// Needs no open device: libusb keeps the descriptor in memory, so this also works for one that has
// just left.
bool LibusbBackend::readId(libusb_device* device, QUsbDevice::Id* id)
{
    libusb_device_descriptor desc{};
    const int rc = libusb_get_device_descriptor(device, &desc);
    if (rc != LIBUSB_SUCCESS) {
        qCWarning(lcUsb) << "libusb_get_device_descriptor fail:" << libusb_strerror(rc) << rc;
        return false;
    }
    *id = QUsbDevice::Id(desc.idProduct, desc.idVendor, libusb_get_bus_number(device),
                         libusb_get_port_number(device), desc.bDeviceClass, desc.bDeviceSubClass,
                         libusb_get_device_address(device));
    return true;
}

QUsbDevice::IdList LibusbBackend::listDevices()
{
    QUsbDevice::IdList ids;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx_, &list);
    if (count < 0) {
        qCWarning(lcUsb) << "libusb_get_device_list fail:" << libusb_strerror(int(count)) << count;
        return ids;
    }
    for (ssize_t i = 0; i < count; ++i) {
        QUsbDevice::Id id;
        if (readId(list[i], &id)) {
            ids.append(id);
        }
    }
    // The 1 also drops the list's reference on each device; the Ids are plain copies and outlive
    // them.
    libusb_free_device_list(list, 1);
    return ids;
}

void LibusbBackend::runHotplug()
{
    while (!stopping_) {
        // 250 ms become 250000 microseconds; a wait of a second or more would have to fill the
        // seconds field too.
        timeval tv{0, kWaitMs * 1000};
        int completed = 0;
        const int rc = libusb_handle_events_timeout_completed(ctx_, &tv, &completed);
        // An interrupted wait is no failure, and the loop condition decides whether to go on.
        if (rc != LIBUSB_SUCCESS && rc != LIBUSB_ERROR_INTERRUPTED) {
            qCWarning(lcUsb) << "libusb_handle_events fail:" << libusb_strerror(rc) << rc;
            // An error that repeats at once must not turn this loop into a busy one.
            std::unique_lock<std::mutex> lock(wake_mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                           [this] { return bool(stopping_); });
        }
    }
}

void LibusbBackend::runPolling(QUsbDevice::IdList last)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(wake_mutex_);
            if (wake_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                               [this] { return bool(stopping_); })) {
                return;
            }
        }
        const QUsbDevice::IdList now = listDevices();
        // If the last list held A and B and this one holds A and C, the handler gets B leaving,
        // then C arriving.
        for (const UsbEvent& change : changesBetween(last, now)) {
            handler_(change);
        }
        last = now;
    }
}

} // namespace kalo::pc
