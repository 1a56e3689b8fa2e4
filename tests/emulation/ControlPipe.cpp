/*
 * Emulated control endpoint: a SETUP packet goes in, and a byte count or a negative status comes
 * out. The type bits of the request pick one of two branches. Standard requests are answered from
 * descriptors built once from the camera's configuration, while class requests are turned into
 * calls on the simulated camera, whose failure codes are then mapped to URB statuses. Anything
 * that neither branch recognises ends as -EPIPE, the stall a real device would give.
 */
#include "ControlPipe.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kalo::pc {

namespace {

// The request type byte packs direction (bit 7), type (bits 5 and 6) and recipient (low five
// bits). For example 0xA1 is an IN class request to an interface, and 0x21 is its OUT counterpart.
constexpr uint8_t kDirIn = 0x80;
constexpr uint8_t kTypeMask = 0x60;
constexpr uint8_t kTypeStandard = 0x00;
constexpr uint8_t kTypeClass = 0x20;
constexpr uint8_t kRecipientMask = 0x1F;
constexpr uint8_t kRecipientDevice = 0x00;
constexpr uint8_t kRecipientInterface = 0x01;
constexpr uint8_t kGetStatus = 0x00;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kGetConfiguration = 0x08;

// What the host controller reports for a camera's failure codes.
int urbStatus(int sim_result)
{
    switch (sim_result) {
    case SIM_ERROR_PIPE:
        return -EPIPE;
    case SIM_ERROR_TIMEOUT:
        return ControlPipe::kNoAnswer;
    case SIM_ERROR_NO_DEVICE:
        return -ESHUTDOWN;
    default:
        return -EPROTO;
    }
}

// Answers are cut to what the host asked for, as USB requires: an 18-byte descriptor read with
// length 8 yields 8 bytes and no error. An empty answer means there is nothing to describe and
// becomes a stall, not a zero-length success.
int copyAnswer(const QByteArray& answer, uint8_t* data, uint16_t length)
{
    if (answer.isEmpty()) {
        return -EPIPE;
    }
    const int n = std::min<int>(answer.size(), length);
    std::memcpy(data, answer.constData(), static_cast<size_t>(n));
    return n;
}

} // namespace

ControlPipe::ControlPipe(std::shared_ptr<SimCamera> camera)
    : camera_(std::move(camera))
    , descriptors_(camera_->config())
{
}

int ControlPipe::transfer(const UsbSetup& setup, uint8_t* data)
{
    switch (setup.request_type & kTypeMask) {
    case kTypeStandard:
        return standardRequest(setup, data);
    case kTypeClass:
        return classRequest(setup, data);
    default:
        return -EPIPE;
    }
}

int ControlPipe::standardRequest(const UsbSetup& setup, uint8_t* data)
{
    // Only 0x80 passes this test, so every standard OUT request, and every one aimed at an
    // interface or endpoint, stalls here.
    if ((setup.request_type & kDirIn) == 0
        || (setup.request_type & kRecipientMask) != kRecipientDevice) {
        return -EPIPE;
    }
    switch (setup.request) {
    case kGetDescriptor: {
        // The high byte of value is the descriptor type and the low byte its index: 0x0302 asks
        // for string 2. For strings, setup.index carries the language.
        const uint8_t type = static_cast<uint8_t>(setup.value >> 8);
        const uint8_t index = static_cast<uint8_t>(setup.value & 0xFF);
        if (type == 0x01) {
            return copyAnswer(descriptors_.device(), data, setup.length);
        }
        if (type == 0x02 && index == 0) {
            return copyAnswer(descriptors_.configuration(), data, setup.length);
        }
        if (type == 0x03) {
            return copyAnswer(descriptors_.string(index, setup.index), data, setup.length);
        }
        return -EPIPE;
    }
    case kGetStatus:
        return copyAnswer(QByteArray(2, '\0'), data, setup.length);
    case kGetConfiguration:
        return copyAnswer(QByteArray(1, char(SimUsbDescriptors::kConfigurationValue)), data,
                          setup.length);
    default:
        return -EPIPE;
    }
}

int ControlPipe::classRequest(const UsbSetup& setup, uint8_t* data)
{
    // Here index holds two things: the interface number in its low byte and the entity in its high
    // byte. With entity 2 on interface 0 it is 0x0200.
    if ((setup.request_type & kRecipientMask) != kRecipientInterface
        || (setup.index & 0xFF) != SimUsbDescriptors::kControlInterface) {
        return -EPIPE;
    }
    const bool in = (setup.request_type & kDirIn) != 0;
    const uint8_t entity = static_cast<uint8_t>(setup.index >> 8);
    const uint8_t selector = static_cast<uint8_t>(setup.value >> 8);
    const int length = setup.length;

    if (entity == SimCamera::kCameraTerminalId && selector == SimCamera::kZoomAbsoluteSelector) {
        // The exact length is required before data is touched, because both directions below
        // access two bytes.
        if (length != 2) {
            return -EPIPE;
        }
        if (in) {
            uint16_t value = 0;
            const int res = camera_->zoomAbsoluteGet(value, setup.request);
            if (res != 0) {
                return urbStatus(res);
            }
            // USB carries multi-byte values little-endian whatever the host is: 300 (0x012C) goes
            // out as 2C 01.
            qToLittleEndian(value, data);
            return 2;
        }
        const int res = setup.request == CameraLink::SET_CUR
                            ? camera_->zoomAbsoluteSet(qFromLittleEndian<uint16_t>(data))
                            : SIM_ERROR_PIPE;
        return res == 0 ? 2 : urbStatus(res);
    }
    if (entity == SimCamera::kProcessingUnitId && selector == SimCamera::kPowerLineSelector) {
        if (length != 1) {
            return -EPIPE;
        }
        // Starting from a stall covers the mismatches, such as GET_CUR sent as an OUT request,
        // without reaching the camera.
        int res = SIM_ERROR_PIPE;
        if (in && setup.request == CameraLink::GET_CUR) {
            res = camera_->powerLineFrequencyGet(data[0]);
        } else if (!in && setup.request == CameraLink::SET_CUR) {
            res = camera_->powerLineFrequencySet(data[0]);
        }
        return res == 0 ? 1 : urbStatus(res);
    }
    // Everything else is the camera's to refuse: the extension unit and any other entity.
    if (in) {
        const int res = camera_->xuGet(entity, selector, data, length, setup.request);
        // Unlike the zoom and power line calls, which return 0 on success, this one returns the
        // number of bytes moved, so it is passed on unchanged.
        return res >= 0 ? res : urbStatus(res);
    }
    const int res = setup.request == CameraLink::SET_CUR
                        ? camera_->xuSetCur(entity, selector, data, length)
                        : SIM_ERROR_PIPE;
    return res >= 0 ? res : urbStatus(res);
}

} // namespace kalo::pc
