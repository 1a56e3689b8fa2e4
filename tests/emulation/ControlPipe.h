#pragma once

#include "sim/camera/SimCamera.h"
#include "sim/camera/SimUsbDescriptors.h"

#include <climits>
#include <cstdint>
#include <memory>

namespace kalo::pc {

// The SETUP packet of a control transfer, fields in host order.
struct UsbSetup
{
    uint8_t request_type = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

// Endpoint 0 of an emulated camera: standard requests answered from its descriptors, class
// requests to its video-control interface handed to the simulated camera by entity (wIndex
// high byte) and selector (wValue high byte), everything else stalled.
class ControlPipe
{
public:
    // The camera did not answer at all: the transfer stays pending until it is cancelled.
    static constexpr int kNoAnswer = INT_MIN;

    explicit ControlPipe(std::shared_ptr<SimCamera> camera);

    const SimUsbDescriptors& descriptors() const { return descriptors_; }
    // data holds setup.length bytes: the data stage sent, or room for the one received.
    // Returns the bytes of the data stage moved, a negative URB status (-EPIPE for a stall)
    // or kNoAnswer.
    int transfer(const UsbSetup& setup, uint8_t* data);

private:
    int standardRequest(const UsbSetup& setup, uint8_t* data);
    int classRequest(const UsbSetup& setup, uint8_t* data);

    const std::shared_ptr<SimCamera> camera_;
    const SimUsbDescriptors descriptors_;
};

} // namespace kalo::pc
