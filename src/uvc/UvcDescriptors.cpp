#include "uvc/UvcDescriptors.h"

#include <algorithm>

namespace kalo::pc {

namespace {

constexpr uint8_t kConfigurationType = 0x02;
constexpr uint8_t kInterfaceType = 0x04;
constexpr uint8_t kClassInterfaceType = 0x24;
constexpr uint8_t kVideoClass = 0x0E;
constexpr uint8_t kVideoControlSubclass = 0x01;
constexpr uint8_t kInputTerminal = 0x02;
constexpr uint8_t kProcessingUnit = 0x05;
constexpr uint8_t kExtensionUnit = 0x06;
constexpr uint16_t kCameraTerminalType = 0x0201;

// Shortest well-formed forms, as the kernel driver checks them before it uses a unit.
constexpr size_t kInterfaceLength = 9;
constexpr size_t kInputTerminalLength = 8;
constexpr size_t kCameraTerminalLength = 15;
constexpr size_t kProcessingUnitLength = 9;
constexpr size_t kExtensionUnitLength = 24;

} // namespace

UvcDescriptors::Units UvcDescriptors::parse(const uint8_t* data, size_t size)
{
    Units units;
    walk(data, size, false, units);
    return units;
}

UvcDescriptors::Units UvcDescriptors::parseControlExtra(const uint8_t* data, size_t size,
                                                        int control_interface)
{
    Units units;
    units.control_interface = control_interface;
    walk(data, size, true, units);
    return units;
}

void UvcDescriptors::walk(const uint8_t* data, size_t size, bool inside_control, Units& units)
{
    if (data == nullptr) {
        return;
    }
    size_t offset = 0;
    while (size - offset >= 2) {
        const uint8_t* desc = data + offset;
        const size_t length = desc[0];
        // A length below two would never move the walk on, and one past the end belongs to a
        // truncated copy: either way nothing after it can be trusted.
        if (length < 2 || length > size - offset) {
            return;
        }
        const uint8_t type = desc[1];
        if (type == kConfigurationType) {
            inside_control = false;
        } else if (type == kInterfaceType && length >= kInterfaceLength) {
            const int number = desc[2];
            // Only the first video-control interface counts; a streaming interface's
            // class-specific descriptors reuse the same subtype numbers for formats and frames.
            inside_control = desc[5] == kVideoClass && desc[6] == kVideoControlSubclass
                             && (units.control_interface < 0 || units.control_interface == number);
            if (inside_control) {
                units.control_interface = number;
            }
        } else if (type == kClassInterfaceType && inside_control && length >= 3) {
            readClassSpecific(desc, length, units);
        }
        offset += length;
    }
}

void UvcDescriptors::readClassSpecific(const uint8_t* desc, size_t length, Units& units)
{
    switch (desc[2]) {
    case kInputTerminal:
        if (length >= kInputTerminalLength && units.camera_terminal < 0) {
            const auto terminal_type = static_cast<uint16_t>(desc[4] | (desc[5] << 8));
            if (terminal_type == kCameraTerminalType && length >= kCameraTerminalLength) {
                units.camera_terminal = desc[3];
            }
        }
        break;
    case kProcessingUnit:
        if (length >= kProcessingUnitLength && length >= kProcessingUnitLength + desc[7]
            && units.processing_unit < 0) {
            units.processing_unit = desc[3];
        }
        break;
    case kExtensionUnit:
        if (length >= kExtensionUnitLength && units.extension_unit < 0) {
            // bNrInPins, then the source ids, then bControlSize and the control bitmap.
            const size_t pins = desc[21];
            if (kExtensionUnitLength + pins > length) {
                break;
            }
            const size_t control_size = desc[22 + pins];
            if (kExtensionUnitLength + pins + control_size > length) {
                break;
            }
            units.extension_unit = desc[3];
            std::copy(desc + 4, desc + 20, units.extension_guid.begin());
            units.extension_controls = desc[20];
        }
        break;
    default:
        break;
    }
}

} // namespace kalo::pc
