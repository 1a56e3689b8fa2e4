#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kalo::pc {

// Finds what the camera links address in a camera's USB descriptors: the video-control
// interface and the ids of its camera terminal, processing unit and first extension unit.
// The bytes come from the device (sysfs `descriptors`, libusb's `extra`), so the walk trusts
// no length it has not checked against the buffer and allocates nothing.
class UvcDescriptors
{
public:
    struct Units
    {
        int control_interface = -1;
        int camera_terminal = -1;
        int processing_unit = -1;
        int extension_unit = -1;
        std::array<uint8_t, 16> extension_guid{};
        int extension_controls = -1;
    };

    // A device descriptor followed by configuration descriptors, or one configuration
    // descriptor alone, each with everything nested in it.
    static Units parse(const uint8_t* data, size_t size);

    // Only the class-specific descriptors of the video-control interface with this number,
    // as libusb hands them over beside the interface descriptor.
    static Units parseControlExtra(const uint8_t* data, size_t size, int control_interface);

private:
    static void walk(const uint8_t* data, size_t size, bool inside_control, Units& units);
    static void readClassSpecific(const uint8_t* desc, size_t length, Units& units);
};

} // namespace kalo::pc
