#pragma once

#include "usb/QUsbDevice.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace kalo::pc {

// What a camera object needs of the camera's USB side, and nothing more. Every algorithm of
// the transport and the command set stays in UvcDevice; an implementation only moves bytes.
// Transfers return the number of bytes moved or a negative libusb-style error code; the
// other operations return 0 or a negative code that errorText() explains. Transfers may be
// issued from two threads at once (the GUI thread and the device thread), so
// implementations must allow that; open() and close() come from the owner's thread only.
class CameraLink
{
public:
    // UVC request codes, as they go on the wire.
    enum Request : uint8_t {
        SET_CUR = 0x01,
        GET_CUR = 0x81,
        GET_MIN = 0x82,
        GET_MAX = 0x83,
        GET_RES = 0x84,
    };

    // The code of a transfer the camera refused (a stall: libusb's LIBUSB_ERROR_PIPE, EPIPE
    // from the kernel driver). A refused frame is not worth writing again.
    static constexpr int kStalled = -9;

    virtual ~CameraLink() = default;

    virtual int deviceList(QList<QUsbDevice::Id>& ids) = 0;
    virtual int open(const QUsbDevice::Id& id) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual QString errorText(int code) const = 0;

    // bUnitID of the camera's first extension unit, or -1 when it has none.
    virtual int extensionUnitId() = 0;
    virtual int xuSetCur(uint8_t unit, uint8_t selector, const uint8_t* data, int len) = 0;
    // req is GET_CUR or GET_RES.
    virtual int xuGet(uint8_t unit, uint8_t selector, uint8_t* data, int len, Request req) = 0;

    // req is GET_MIN, GET_MAX or GET_CUR; 0 on success.
    virtual int zoomAbsoluteGet(uint16_t& value, Request req) = 0;
    virtual int zoomAbsoluteSet(uint16_t value) = 0;
    virtual int powerLineFrequencyGet(uint8_t& value) = 0;
    virtual int powerLineFrequencySet(uint8_t value) = 0;
};

} // namespace kalo::pc
