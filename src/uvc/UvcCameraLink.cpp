/*
 * Finds a camera, opens it and moves control bytes to and from it. Listing and opening share one
 * walk that pairs libuvc's entries with libusb's, since the first can be opened and the second
 * know the port. A successful open() caches the raw USB handle, the control interface and the unit
 * ids, and every later transfer is addressed from these through control(). close() resets them, so
 * a transfer on a closed link fails before it reaches libusb.
 */
#include "uvc/UvcCameraLink.h"

#include <QtGlobal>

#include <libusb.h>
#include <libuvc/libuvc.h>

#include <algorithm>

namespace kalo::pc {

namespace {

constexpr uint8_t kRequestTypeSet
    = LIBUSB_REQUEST_TYPE_CLASS | LIBUSB_RECIPIENT_INTERFACE | LIBUSB_ENDPOINT_OUT;
constexpr uint8_t kRequestTypeGet
    = LIBUSB_REQUEST_TYPE_CLASS | LIBUSB_RECIPIENT_INTERFACE | LIBUSB_ENDPOINT_IN;
constexpr uint8_t kVideoClass = 0x0E;
constexpr uint8_t kVideoControlSubclass = 0x01;

// Returns the number of the first video control interface in the active configuration, or -1 when
// the configuration can't be read or has none. The number is taken from the descriptor because it
// need not equal the loop index.
int videoControlInterface(libusb_device_handle* handle)
{
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(handle), &config) != 0) {
        return -1;
    }
    int number = -1;
    for (int i = 0; i < config->bNumInterfaces && number < 0; ++i) {
        const libusb_interface& itf = config->interface[i];
        if (itf.num_altsetting > 0 && itf.altsetting[0].bInterfaceClass == kVideoClass
            && itf.altsetting[0].bInterfaceSubClass == kVideoControlSubclass) {
            number = itf.altsetting[0].bInterfaceNumber;
        }
    }
    libusb_free_config_descriptor(config);
    return number;
}

} // namespace

UvcCameraLink::UvcCameraLink(uvc_context* ctx)
    : uvc_ctx_(ctx)
{
}

UvcCameraLink::~UvcCameraLink()
{
    // Closes the camera first, then drops the context made here; uvc_ctx_ is left alone because
    // this object does not own it.
    close();
    if (usb_ctx_ != nullptr) {
        libusb_exit(usb_ctx_);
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
        usb_ctx_ = nullptr;
    }
    return res;
}

template<typename Fn>
int UvcCameraLink::walkDevices(Fn fn)
{
    // Every way into libuvc and libusb passes here. Tests run with this set, so one that
    // forgot to give its camera object the simulated link stops here instead of reaching
    // whatever USB devices the machine has.
    if (qEnvironmentVariableIsSet("PRAVIX_NO_LIBUSB")) {
        qFatal("Camera link fell through to libusb while PRAVIX_NO_LIBUSB is set");
    }
    if (uvc_ctx_ == nullptr) {
        return UVC_ERROR_INVALID_PARAM;
    }
    if (const int res = ensureUsbContext(); res != 0) {
        return res;
    }
    uvc_device_t** list = nullptr;
    if (const uvc_error_t res = uvc_get_device_list(uvc_ctx_, &list); res != UVC_SUCCESS) {
        return res;
    }
    libusb_device** usb_list = nullptr;
    const ssize_t usb_count = libusb_get_device_list(usb_ctx_, &usb_list);
    if (usb_count < 0) {
        // The first list is already held at this point, so this early exit has to release it too.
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
        if (twin == nullptr || libusb_get_device_descriptor(twin, &desc) != 0) {
            // A device with no twin, for example one unplugged between the two listings, is
            // skipped and does not fail the walk.
            continue;
        }
        const QUsbDevice::Id id(desc.idProduct, desc.idVendor, bus, libusb_get_port_number(twin),
                                desc.bDeviceClass, desc.bDeviceSubClass);
        // fn has to finish with the entry inside this call, because both lists and their device
        // references are released right after the loop.
        if (fn(*entry, id)) {
            break;
        }
    }
    libusb_free_device_list(usb_list, 1);
    uvc_free_device_list(list, 1);
    return 0;
}

int UvcCameraLink::deviceList(QList<QUsbDevice::Id>& ids)
{
    // Collected apart from ids, so a failed walk leaves the caller's list as it was.
    QList<QUsbDevice::Id> found;
    const int res = walkDevices([&found](uvc_device_t*, const QUsbDevice::Id& id) {
        found.append(id);
        return false;
    });
    if (res == 0) {
        ids = found;
    }
    return res;
}

int UvcCameraLink::open(const QUsbDevice::Id& id)
{
    // An open link keeps its current camera; id is not compared here.
    if (devh_ != nullptr) {
        return 0;
    }
    // walkDevices() reports only whether the walk itself worked, so the result of uvc_open travels
    // in this variable. Its starting value is what the caller gets when no entry matches id.
    int open_res = UVC_ERROR_NO_DEVICE;
    const int res = walkDevices([&](uvc_device_t* entry, const QUsbDevice::Id& entry_id) {
        if (entry_id != id) {
            return false;
        }
        open_res = uvc_open(entry, &devh_);
        return true;
    });
    if (res != 0) {
        return res;
    }
    if (open_res != UVC_SUCCESS) {
        // isOpen() judges by this pointer alone, so it must be null after a failed open.
        devh_ = nullptr;
        return open_res;
    }
    usb_devh_ = uvc_get_libusb_handle(devh_);
    // A missing interface or unit does not fail open(); its id stays -1 and control() then refuses
    // the transfers that need it.
    control_interface_ = videoControlInterface(usb_devh_);
    if (const uvc_input_terminal_t* camera = uvc_get_camera_terminal(devh_)) {
        camera_terminal_ = camera->bTerminalID;
    }
    if (const uvc_processing_unit_t* unit = uvc_get_processing_units(devh_)) {
        processing_unit_ = unit->bUnitID;
    }
    if (const uvc_extension_unit_t* unit = uvc_get_extension_units(devh_)) {
        extension_unit_ = unit->bUnitID;
    }
    return 0;
}

bool UvcCameraLink::isOpen() const
{
    return devh_ != nullptr;
}

void UvcCameraLink::close()
{
    if (devh_ != nullptr) {
        uvc_close(devh_);
    }
    devh_ = nullptr;
    usb_devh_ = nullptr;
    control_interface_ = -1;
    camera_terminal_ = -1;
    processing_unit_ = -1;
    extension_unit_ = -1;
}

QString UvcCameraLink::errorText(int code) const
{
    // libuvc's error values follow libusb's, so one lookup serves codes from both libraries.
    return QString::fromLatin1(uvc_strerror(static_cast<uvc_error_t>(code)));
}

int UvcCameraLink::extensionUnitId()
{
    return extension_unit_;
}

int UvcCameraLink::control(uint8_t request_type, uint8_t request, uint8_t selector, int entity,
                           uint8_t* data, int len)
{
    // The ids are checked before they are packed below, since -1 would otherwise turn into a
    // plausible but wrong index.
    if (usb_devh_ == nullptr || control_interface_ < 0 || entity < 0) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    // The request's length field has 16 bits, hence the clamp. The selector goes in the high byte
    // of the value, the entity in the high byte of the index and the interface in its low byte:
    // selector 2 for entity 6 on interface 0 gives value 0x0200 and index 0x0600.
    const auto length = static_cast<uint16_t>(std::clamp(len, 0, 0xFFFF));
    return libusb_control_transfer(usb_devh_, request_type, request,
                                   static_cast<uint16_t>(selector << 8),
                                   static_cast<uint16_t>((entity << 8) | control_interface_), data,
                                   length, kTransferTimeoutMs);
}

// A standard control succeeds only when the whole value moved.
int UvcCameraLink::fixedControl(uint8_t request_type, uint8_t request, uint8_t selector, int entity,
                                uint8_t* data, int len)
{
    const int res = control(request_type, request, selector, entity, data, len);
    if (res == len) {
        return 0;
    }
    // A short transfer, such as 1 byte of 2, has no error code of its own and becomes
    // UVC_ERROR_OTHER.
    return res < 0 ? res : UVC_ERROR_OTHER;
}

int UvcCameraLink::xuSetCur(uint8_t unit, uint8_t selector, const uint8_t* data, int len)
{
    // An OUT transfer only reads the buffer.
    return control(kRequestTypeSet, SET_CUR, selector, unit, const_cast<uint8_t*>(data), len);
}

int UvcCameraLink::xuGet(uint8_t unit, uint8_t selector, uint8_t* data, int len, Request req)
{
    return control(kRequestTypeGet, req, selector, unit, data, len);
}

int UvcCameraLink::zoomAbsoluteGet(uint16_t& value, Request req)
{
    uint8_t data[2] = {};
    const int res = fixedControl(kRequestTypeGet, req, UVC_CT_ZOOM_ABSOLUTE_CONTROL,
                                 camera_terminal_, data, sizeof(data));
    if (res == 0) {
        // The value arrives low byte first, so 0x2C 0x01 gives 300; on failure the caller's value
        // stays untouched.
        value = static_cast<uint16_t>(data[0] | (data[1] << 8));
    }
    return res;
}

int UvcCameraLink::zoomAbsoluteSet(uint16_t value)
{
    // Split by hand into low and high byte, which keeps the wire order independent of the host.
    uint8_t data[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    return fixedControl(kRequestTypeSet, SET_CUR, UVC_CT_ZOOM_ABSOLUTE_CONTROL, camera_terminal_,
                        data, sizeof(data));
}

int UvcCameraLink::powerLineFrequencyGet(uint8_t& value)
{
    uint8_t data = 0;
    const int res = fixedControl(kRequestTypeGet, GET_CUR, UVC_PU_POWER_LINE_FREQUENCY_CONTROL,
                                 processing_unit_, &data, 1);
    if (res == 0) {
        value = data;
    }
    return res;
}

int UvcCameraLink::powerLineFrequencySet(uint8_t value)
{
    return fixedControl(kRequestTypeSet, SET_CUR, UVC_PU_POWER_LINE_FREQUENCY_CONTROL,
                        processing_unit_, &value, 1);
}

} // namespace kalo::pc
