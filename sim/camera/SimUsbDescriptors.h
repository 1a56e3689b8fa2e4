#pragma once

#include "sim/camera/SimCameraConfig.h"

#include <QByteArray>

#include <cstdint>

namespace kalo::pc {

// The USB descriptors a camera built from a SimCameraConfig reports: one configuration with
// an interface association, the video-control interface (camera terminal -> processing unit
// -> extension unit -> output terminal, a status interrupt endpoint) and the video-streaming
// interface (one uncompressed 640x480 format, an isochronous alternate setting). The layout is
// what the camera firmware sends, so libusb, libuvc and the kernel driver parse it as theirs.
class SimUsbDescriptors
{
public:
    static constexpr uint8_t kControlInterface = 0;
    static constexpr uint8_t kStreamingInterface = 1;
    static constexpr uint8_t kStatusEndpoint = 0x81;
    static constexpr uint8_t kVideoEndpoint = 0x82;
    static constexpr uint8_t kConfigurationValue = 1;
    // Selectors 1 to kXuControls of the extension unit are declared.
    static constexpr uint8_t kXuControls = 7;
    // String descriptor indices.
    static constexpr uint8_t kManufacturerString = 1;
    static constexpr uint8_t kProductString = 2;
    static constexpr uint8_t kSerialString = 3;
    static constexpr uint8_t kControlInterfaceString = 4;
    static constexpr uint16_t kEnglishUs = 0x0409;

    // The extension unit's GUID, as its descriptor carries it.
    static QByteArray extensionGuid();

    explicit SimUsbDescriptors(const SimCameraConfig& config);

    // bUnitID of the output terminal, chosen so that it never clashes with the extension unit.
    uint8_t outputTerminalId() const;
    QByteArray device() const;
    QByteArray configuration() const;
    // The device descriptor followed by the configuration, as sysfs "descriptors" holds them.
    QByteArray sysfs() const;
    // String descriptor index in language langid (index 0: the language list); empty when the
    // camera has no such string.
    QByteArray string(uint8_t index, uint16_t langid) const;
    // The name of the video-control interface (its iInterface string).
    static QString controlInterfaceName();

private:
    QByteArray controlInterface() const;
    QByteArray streamingInterface() const;

    SimCameraConfig config_;
};

} // namespace kalo::pc
