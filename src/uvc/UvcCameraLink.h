#pragma once

#include "uvc/CameraLink.h"

#include <QReadWriteLock>

#include <memory>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct uvc_context;

namespace kalo::pc {

// The camera's USB side through libusb, with libuvc only to enumerate cameras. The camera is
// opened here and not with libuvc: libuvc's close resets the alternate setting, which aborts
// inside Debian 12's libusb when the camera is already gone, and its open starts an event
// thread and a status transfer it never cancels. The video-control interface is taken from
// the kernel driver while the link is open and handed back on close. Every control transfer
// has a bounded time-out: a camera that stops answering must never freeze the device thread
// or the GUI.
class UvcCameraLink : public CameraLink
{
public:
    static constexpr unsigned int kTransferTimeoutMs = 1000;

    // ctx is owned by the caller and outlives every link made with it.
    explicit UvcCameraLink(uvc_context* ctx);
    // The link keeps the context alive for as long as it needs it.
    explicit UvcCameraLink(std::shared_ptr<uvc_context> ctx);
    ~UvcCameraLink() override;

    UvcCameraLink(const UvcCameraLink&) = delete;
    UvcCameraLink& operator=(const UvcCameraLink&) = delete;

    // Tests run with PRAVIX_NO_LIBUSB set, so one that forgot to give its camera object the
    // simulated link stops here instead of reaching whatever USB devices the machine has.
    // Called before anything reaches libuvc or libusb.
    static void stopIfUsbForbidden();

    int deviceList(QList<QUsbDevice::Id>& ids) override;
    int open(const QUsbDevice::Id& id) override;
    bool isOpen() const override;
    void close() override;
    QString errorText(int code) const override;

    int extensionUnitId() override;
    int xuSetCur(uint8_t unit, uint8_t selector, const uint8_t* data, int len) override;
    int xuGet(uint8_t unit, uint8_t selector, uint8_t* data, int len, Request req) override;

    int zoomAbsoluteGet(uint16_t& value, Request req) override;
    int zoomAbsoluteSet(uint16_t value) override;
    int powerLineFrequencyGet(uint8_t& value) override;
    int powerLineFrequencySet(uint8_t value) override;

private:
    // Calls fn(libusb device, its Id) for every libuvc entry whose libusb twin could be read;
    // fn returns true to stop the walk. Returns 0 or the failing library call's code.
    template<typename Fn>
    int walkDevices(Fn fn);
    int ensureUsbContext();
    int claimControlInterface(libusb_device_handle* handle);
    // With lock_ held for reading.
    int control(uint8_t request_type, uint8_t request, uint8_t selector, int entity, uint8_t* data,
                int len);
    int fixedControl(uint8_t request_type, uint8_t request, uint8_t selector,
                     int UvcCameraLink::*entity, uint8_t* data, int len);

    std::shared_ptr<uvc_context> uvc_ctx_;
    // The link's own libusb context. It runs no event thread: a synchronous control transfer
    // handles its own events until it completes or times out.
    libusb_context* usb_ctx_ = nullptr;
    // Transfers hold it for reading, open() and close() for writing, so the handle is never
    // closed under a transfer. Qt's lock lets a waiting writer go before new readers, so
    // close() waits for at most the transfers already running, each bounded by its time-out.
    mutable QReadWriteLock lock_;
    libusb_device_handle* usb_devh_ = nullptr;
    bool driver_detached_ = false;
    int control_interface_ = -1;
    int camera_terminal_ = -1;
    int processing_unit_ = -1;
    int extension_unit_ = -1;
};

} // namespace kalo::pc
