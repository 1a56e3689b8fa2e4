/*
 * Builds, compares and prints the identity of a USB device.
 */
#include "usb/QUsbDevice.h"

QUsbDevice::Id::Id(quint16 pid, quint16 vid, quint8 bus, quint8 port, quint8 dClass,
                   quint8 dSubClass, quint8 address)
    : pid(pid)
    , vid(vid)
    , bus(bus)
    , port(port)
    , dClass(dClass)
    , dSubClass(dSubClass)
    , address(address)
{
}

// The address counts too, so a device plugged into the same port again under a new address is a
// different Id.
bool QUsbDevice::Id::operator==(const Id& other) const
{
    return pid == other.pid && vid == other.vid && bus == other.bus && port == other.port
           && dClass == other.dClass && dSubClass == other.dSubClass && address == other.address;
}

// Vendor and product are padded to four hex digits, 0x46d giving "046d"; the address is not
// printed.
QString QUsbDevice::Id::toString() const
{
    // quint8 would pick QString::arg(char) and print a character, hence the casts to uint.
    return QStringLiteral("Id(Vid: %1, Pid: %2, Bus: %3, Port: %4, Class: %5, Subclass: %6)")
        .arg(vid, 4, 16, QLatin1Char('0'))
        .arg(pid, 4, 16, QLatin1Char('0'))
        .arg(uint(bus))
        .arg(uint(port))
        .arg(uint(dClass))
        .arg(uint(dSubClass));
}

QDebug operator<<(QDebug debug, const QUsbDevice::Id& id)
{
    // Restores the caller's quoting for whatever it streams next.
    QDebugStateSaver saver(debug);
    debug.noquote() << id.toString();
    return debug;
}
