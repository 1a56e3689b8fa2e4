#pragma once

#include "uvc/CameraLink.h"

struct libusb_context;
struct libusb_device_handle;
struct uvc_context;
struct uvc_device_handle;

namespace kalo::pc {

// The camera's USB side through libuvc and libusb. libuvc finds and opens the camera and
// parses its descriptors; every control transfer goes through the libusb handle that libuvc
// exposes, with the request, value and index libuvc would use but with a bounded time-out:
// libuvc's own control calls wait forever, and a camera that stops answering must never
// freeze the device thread or the GUI.
class UvcCameraLink : public CameraLink
{
public:
    static constexpr unsigned int kTransferTimeoutMs = 1000;

    // ctx is owned by the camera registry and outlives every link made with it.
    explicit UvcCameraLink(uvc_context* ctx);
    ~UvcCameraLink() override;

    UvcCameraLink(const UvcCameraLink&) = delete;
    UvcCameraLink& operator=(const UvcCameraLink&) = delete;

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
    // Calls fn(uvc entry, its Id) for every libuvc entry whose libusb twin could be read;
    // fn returns true to stop the walk. Returns 0 or the failing library call's code.
    template<typename Fn>
    int walkDevices(Fn fn);
    int ensureUsbContext();
    int control(uint8_t request_type, uint8_t request, uint8_t selector, int entity, uint8_t* data,
                int len);
    int fixedControl(uint8_t request_type, uint8_t request, uint8_t selector, int entity,
                     uint8_t* data, int len);

    uvc_context* uvc_ctx_;
    libusb_context* usb_ctx_ = nullptr;
    uvc_device_handle* devh_ = nullptr;
    libusb_device_handle* usb_devh_ = nullptr;
    int control_interface_ = -1;
    int camera_terminal_ = -1;
    int processing_unit_ = -1;
    int extension_unit_ = -1;
};

} // namespace kalo::pc
