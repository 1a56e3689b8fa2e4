#pragma once

#include "usb/QUsbDevice.h"
#include "uvc/UvcDevice.h"

#include <QString>
#include <QVector>

namespace kalo::pc {

// What tells a camera apart on the bus, in one place: the USB ids of both personalities (the
// UVC camera and the network device it becomes for maintenance), the device class both
// announce, and the prefix of the names the interface shows. Recognition, display names and
// the shipped udev rule all follow from this table.
class CameraModels
{
public:
    struct Personality
    {
        quint16 pid;
        quint16 vid;
        UvcDevice::DevMode mode;
    };

    static constexpr quint8 kDeviceClass = 0xEF;
    static constexpr quint8 kDeviceSubClass = 0x02;

    static const QVector<Personality>& personalities();

    // The personality a device on the bus has, if it is a camera at all.
    static bool recognise(const QUsbDevice::Id& id, UvcDevice::DevMode& mode);

    // "PRAVIX_Kivu_" followed by the serial number in upper case.
    static QString displayName(const QString& serial);

    // The udev rule that lets the logged-in user open the camera in either personality, as
    // shipped in packaging/linux/.
    static QString udevRules();
};

} // namespace kalo::pc
