/*
 * Lists cameras, opens one and exchanges UVC control requests with it over libusb. walkDevices()
 * pairs libuvc's entries with libusb devices for both deviceList() and open(); open() then claims
 * the video-control interface and records the unit ids found in its descriptors. The get and set
 * methods take the lock for reading and go through control(), which addresses a unit by those ids,
 * while open() and close() take it for writing. Until open() succeeds, and again after close(),
 * the ids are -1 and transfers are refused.
 */
#include "uvc/UvcCameraLink.h"

#include "uvc/UvcDescriptors.h"
#include "uvc/UvcLog.h"

#include <QDebug>
#include <QReadLocker>
#include <QWriteLocker>
#include <QtGlobal>

#include <libusb.h>
#include <libuvc/libuvc.h>

#include <algorithm>

namespace kalo::pc {

namespace {

// Both request types address a class request to an interface; they differ only in the direction of
// the data.
constexpr uint8_t kRequestTypeSet
    = LIBUSB_REQUEST_TYPE_CLASS | LIBUSB_RECIPIENT_INTERFACE | LIBUSB_ENDPOINT_OUT;
constexpr uint8_t kRequestTypeGet
    = LIBUSB_REQUEST_TYPE_CLASS | LIBUSB_RECIPIENT_INTERFACE | LIBUSB_ENDPOINT_IN;
constexpr uint8_t kVideoClass = 0x0E;
constexpr uint8_t kVideoControlSubclass = 0x01;

// The unit ids of the active configuration's video-control interface, from the
// class-specific descriptors libusb keeps beside the interface descriptor.
int readUnits(libusb_device_handle* handle, UvcDescriptors::Units& units)
{
    libusb_config_descriptor* config = nullptr;
    if (const int res = libusb_get_active_config_descriptor(libusb_get_device(handle), &config);
        res != 0) {
        return res;
    }
    // Doubles as the loop's flag: the search ends once a video-control interface sets it to 0, and
    // NOT_FOUND remains if none does.
    int res = LIBUSB_ERROR_NOT_FOUND;
    for (int i = 0; i < config->bNumInterfaces && res != 0; ++i) {
        const libusb_interface& itf = config->interface[i];
        if (itf.num_altsetting <= 0) {
            continue;
        }
        const libusb_interface_descriptor& alt = itf.altsetting[0];
        if (alt.bInterfaceClass == kVideoClass && alt.bInterfaceSubClass == kVideoControlSubclass) {
            // A negative length is raised to 0 before the cast, which would otherwise turn it into
            // a huge size.
            units = UvcDescriptors::parseControlExtra(
                alt.extra, static_cast<size_t>(std::max(alt.extra_length, 0)),
                alt.bInterfaceNumber);
            res = 0;
        }
    }
    libusb_free_config_descriptor(config);
    return res;
}

} // namespace

// The empty deleter lets both constructors share one member type while leaving this context to its
// owner.
UvcCameraLink::UvcCameraLink(uvc_context* ctx)
    : uvc_ctx_(ctx, [](uvc_context*) {})
{
}

UvcCameraLink::UvcCameraLink(std::shared_ptr<uvc_context> ctx)
    : uvc_ctx_(std::move(ctx))
{
}

UvcCameraLink::~UvcCameraLink()
{
    // The handle belongs to usb_ctx_, so it has to be closed before that context is torn down.
    close();
    // The last libusb context to go also stops libusb's own device monitor thread.
    if (usb_ctx_ != nullptr) {
        libusb_exit(usb_ctx_);
    }
}

void UvcCameraLink::stopIfUsbForbidden()
{
    if (qEnvironmentVariableIsSet("PRAVIX_NO_LIBUSB")) {
        qFatal("Camera link fell through to libusb while PRAVIX_NO_LIBUSB is set");
    }
}

// The libusb context is made on first use, so a link that is never asked to list or open
// anything never touches the USB stack.
int UvcCameraLink::ensureUsbContext()
{
    if (usb_ctx_ != nullptr) {
        return 0;
    }
    const int res = libusb_init(&usb_ctx_);
    if (res != 0) {
        // Left null after a failure, so that the next call tries again instead of using a context
        // that was never made.
        usb_ctx_ = nullptr;
    }
    return res;
}

// The device passed to fn is kept alive by the list, which is freed before this returns, so fn
// must not keep the bare pointer. Opening it inside fn is fine, as an open handle holds its own
// reference.
template<typename Fn>
int UvcCameraLink::walkDevices(Fn fn)
{
    stopIfUsbForbidden();
    if (uvc_ctx_ == nullptr) {
        return UVC_ERROR_INVALID_PARAM;
    }
    if (const int res = ensureUsbContext(); res != 0) {
        return res;
    }
    uvc_device_t** list = nullptr;
    if (const uvc_error_t res = uvc_get_device_list(uvc_ctx_.get(), &list); res != UVC_SUCCESS) {
        return res;
    }
    libusb_device** usb_list = nullptr;
    const ssize_t usb_count = libusb_get_device_list(usb_ctx_, &usb_list);
    // A negative count is libusb's error code and no list was made, so only libuvc's list has to
    // be released here.
    if (usb_count < 0) {
        uvc_free_device_list(list, 1);
        return static_cast<int>(usb_count);
    }
    // libuvc gives no port number, so each entry is paired with the libusb device at the
    // same bus number and device address, which are the same in every libusb context.
    for (uvc_device_t** entry = list; *entry != nullptr; ++entry) {
        const uint8_t bus = uvc_get_bus_number(*entry);
        const uint8_t address = uvc_get_device_address(*entry);
        libusb_device* twin = nullptr;
        for (ssize_t i = 0; i < usb_count && twin == nullptr; ++i) {
            if (libusb_get_bus_number(usb_list[i]) == bus
                && libusb_get_device_address(usb_list[i]) == address) {
                twin = usb_list[i];
            }
        }
        libusb_device_descriptor desc{};
        // A camera plugged in or removed between the two listings may have no counterpart; it is
        // skipped and the walk goes on.
        if (twin == nullptr || libusb_get_device_descriptor(twin, &desc) != 0) {
            continue;
        }
        const QUsbDevice::Id id(desc.idProduct, desc.idVendor, bus, libusb_get_port_number(twin),
                                desc.bDeviceClass, desc.bDeviceSubClass, address);
        if (fn(twin, id)) {
            break;
        }
    }
    libusb_free_device_list(usb_list, 1);
    uvc_free_device_list(list, 1);
    return 0;
}

int UvcCameraLink::deviceList(QList<QUsbDevice::Id>& ids)
{
    // Collected in a local list, so the caller's ids stay unchanged when the walk fails.
    QList<QUsbDevice::Id> found;
    const int res = walkDevices([&found](libusb_device*, const QUsbDevice::Id& id) {
        found.append(id);
        return false;
    });
    if (res == 0) {
        ids = found;
    }
    return res;
}

// Holds the write lock throughout, so no transfer sees a half-opened link. If a camera is already
// open this succeeds without looking at id; changing cameras takes a close() first.
int UvcCameraLink::open(const QUsbDevice::Id& id)
{
    QWriteLocker lock(&lock_);
    if (usb_devh_ != nullptr) {
        return 0;
    }
    libusb_device_handle* handle = nullptr;
    // Stays NO_DEVICE when no entry matches id. It is kept apart from the walk's own result, which
    // is 0 even if nothing was found or libusb_open() failed.
    int open_res = LIBUSB_ERROR_NO_DEVICE;
    const int res = walkDevices([&](libusb_device* twin, const QUsbDevice::Id& entry_id) {
        if (entry_id != id) {
            return false;
        }
        open_res = libusb_open(twin, &handle);
        return true;
    });
    if (res != 0) {
        return res;
    }
    if (open_res != 0) {
        return open_res;
    }
    // The handle becomes a member only once the interface is claimed; until then a failure has to
    // close it here.
    if (const int claim_res = claimControlInterface(handle); claim_res != 0) {
        libusb_close(handle);
        return claim_res;
    }
    usb_devh_ = handle;
    return 0;
}

// Reads the unit ids, moves the kernel driver aside and claims the interface, in that order.
// Members are written only after the claim succeeds, so a failure leaves the link's state as it
// was, and the handle remains the caller's to close.
int UvcCameraLink::claimControlInterface(libusb_device_handle* handle)
{
    UvcDescriptors::Units units;
    if (const int res = readUnits(handle, units); res != 0) {
        qCWarning(lcUvc) << "no video-control interface in the active configuration:"
                         << libusb_error_name(res);
        return res;
    }
    const int itf = units.control_interface;
    // uvcvideo holds the interface on Linux; while it does, class requests fail with EBUSY.
    bool detached = false;
    // Only 1 means that a driver is attached. Error codes, such as the one from platforms without
    // this query, pass on to the claim, which then decides.
    if (libusb_kernel_driver_active(handle, itf) == 1) {
        if (const int res = libusb_detach_kernel_driver(handle, itf); res != 0) {
            qCWarning(lcUvc) << "cannot detach the kernel driver from interface" << itf << ":"
                             << libusb_error_name(res);
            return res;
        }
        detached = true;
    }
    if (const int res = libusb_claim_interface(handle, itf); res != 0) {
        qCWarning(lcUvc) << "cannot claim interface" << itf << ":" << libusb_error_name(res);
        // Gives the interface back to the kernel driver only if it was taken away above, so a
        // failed open does not leave the camera without its driver.
        if (detached) {
            libusb_attach_kernel_driver(handle, itf);
        }
        return res;
    }
    driver_detached_ = detached;
    control_interface_ = itf;
    camera_terminal_ = units.camera_terminal;
    processing_unit_ = units.processing_unit;
    extension_unit_ = units.extension_unit;
    return 0;
}

bool UvcCameraLink::isOpen() const
{
    QReadLocker lock(&lock_);
    return usb_devh_ != nullptr;
}

// May be called repeatedly: with no handle it just resets the fields. Waits for running transfers,
// since they hold the lock for reading.
void UvcCameraLink::close()
{
    QWriteLocker lock(&lock_);
    if (usb_devh_ != nullptr) {
        // No alternate-setting reset here: it is what aborts in libusb 1.0.26 on a camera that
        // has been unplugged. Releasing and re-attaching only fail, harmlessly, in that case.
        libusb_release_interface(usb_devh_, control_interface_);
        // Comes after the release, because the kernel driver cannot bind to an interface that is
        // still claimed.
        if (driver_detached_) {
            libusb_attach_kernel_driver(usb_devh_, control_interface_);
        }
        libusb_close(usb_devh_);
    }
    // With the handle null and the ids at -1, control() refuses requests until the next successful
    // open().
    usb_devh_ = nullptr;
    driver_detached_ = false;
    control_interface_ = -1;
    camera_terminal_ = -1;
    processing_unit_ = -1;
    extension_unit_ = -1;
}

// Codes from both libraries can arrive here; libuvc numbers its common errors as libusb does, for
// example -4 for a missing device in both.
QString UvcCameraLink::errorText(int code) const
{
    return QString::fromLatin1(uvc_strerror(static_cast<uvc_error_t>(code)));
}

// Gives -1 while the link is closed.
int UvcCameraLink::extensionUnitId()
{
    QReadLocker lock(&lock_);
    return extension_unit_;
}

// Returns the number of bytes moved or a negative libusb code. The selector goes in the high byte
// of wValue, the entity in the high byte of wIndex and the interface in its low byte: selector
// 0x0B for entity 1 on interface 0 gives 0x0B00 and 0x0100.
int UvcCameraLink::control(uint8_t request_type, uint8_t request, uint8_t selector, int entity,
                           uint8_t* data, int len)
{
    if (usb_devh_ == nullptr || control_interface_ < 0 || entity < 0) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    // The transfer's length field has 16 bits, so 70000 is cut to 65535 and a negative length
    // becomes 0 instead of wrapping.
    const auto length = static_cast<uint16_t>(std::clamp(len, 0, 0xFFFF));
    return libusb_control_transfer(usb_devh_, request_type, request,
                                   static_cast<uint16_t>(selector << 8),
                                   static_cast<uint16_t>((entity << 8) | control_interface_), data,
                                   length, kTransferTimeoutMs);
}

// A standard control succeeds only when the whole value moved. The entity is read under the
// lock, as close() resets it.
int UvcCameraLink::fixedControl(uint8_t request_type, uint8_t request, uint8_t selector,
                                int UvcCameraLink::*entity, uint8_t* data, int len)
{
    QReadLocker lock(&lock_);
    const int res = control(request_type, request, selector, this->*entity, data, len);
    if (res == len) {
        return 0;
    }
    // A short transfer, such as 1 byte of 2, has a positive result that is no error code, so it is
    // reported as UVC_ERROR_OTHER.
    return res < 0 ? res : UVC_ERROR_OTHER;
}

// Returns the byte count on success, unlike the standard controls below, which return 0.
int UvcCameraLink::xuSetCur(uint8_t unit, uint8_t selector, const uint8_t* data, int len)
{
    QReadLocker lock(&lock_);
    // An OUT transfer only reads the buffer.
    return control(kRequestTypeSet, SET_CUR, selector, unit, const_cast<uint8_t*>(data), len);
}

// Also returns a byte count, which can be smaller than len; bytes of data beyond it were not
// filled by the camera.
int UvcCameraLink::xuGet(uint8_t unit, uint8_t selector, uint8_t* data, int len, Request req)
{
    QReadLocker lock(&lock_);
    return control(kRequestTypeGet, req, selector, unit, data, len);
}

int UvcCameraLink::zoomAbsoluteGet(uint16_t& value, Request req)
{
    uint8_t data[2] = {};
    const int res = fixedControl(kRequestTypeGet, req, UVC_CT_ZOOM_ABSOLUTE_CONTROL,
                                 &UvcCameraLink::camera_terminal_, data, sizeof(data));
    if (res == 0) {
        // The value travels low byte first: 0x2C 0x01 is 300. On failure the caller's value is
        // left alone.
        value = static_cast<uint16_t>(data[0] | (data[1] << 8));
    }
    return res;
}

int UvcCameraLink::zoomAbsoluteSet(uint16_t value)
{
    // Split by shifts, so the wire order does not depend on the host: 300 goes out as 0x2C 0x01.
    uint8_t data[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    return fixedControl(kRequestTypeSet, SET_CUR, UVC_CT_ZOOM_ABSOLUTE_CONTROL,
                        &UvcCameraLink::camera_terminal_, data, sizeof(data));
}

int UvcCameraLink::powerLineFrequencyGet(uint8_t& value)
{
    // Read into a local first, so that a failed transfer does not change the caller's value.
    uint8_t data = 0;
    const int res = fixedControl(kRequestTypeGet, GET_CUR, UVC_PU_POWER_LINE_FREQUENCY_CONTROL,
                                 &UvcCameraLink::processing_unit_, &data, 1);
    if (res == 0) {
        value = data;
    }
    return res;
}

int UvcCameraLink::powerLineFrequencySet(uint8_t value)
{
    // The by-value parameter serves as the one-byte transfer buffer; it outlives the transfer
    // because the call is synchronous.
    return fixedControl(kRequestTypeSet, SET_CUR, UVC_PU_POWER_LINE_FREQUENCY_CONTROL,
                        &UvcCameraLink::processing_unit_, &value, 1);
}

} // namespace kalo::pc
