#pragma once

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QString>

// A USB device as the hot-plug monitor reports it. Only its identity is needed above this
// layer: control transfers to a camera go through the camera link, not through this class.
class QUsbDevice
{
public:
    // Identity of one device on the bus: what its device descriptor says plus where it sits.
    // The port is the one on the parent hub, so the same model behind two hubs of one bus
    // shares the six descriptor and topology fields; the device's address on its bus tells
    // them apart (and changes when a device is plugged in again). Address 0 means the source
    // does not know it; the simulated bus and tests that never meet a real bus leave it so.
    struct Id
    {
        // The all-defaults Id (bus and port 255) names no device; openers refuse it.
        Id(quint16 pid = 0, quint16 vid = 0, quint8 bus = 255, quint8 port = 255, quint8 dClass = 0,
           quint8 dSubClass = 0, quint8 address = 0);

        bool operator==(const Id& other) const;
        bool operator!=(const Id& other) const { return !(*this == other); }

        // "Id(Vid: 1d6b, Pid: fffe, Bus: 1, Port: 3, Class: 239, Subclass: 2)", for log lines.
        QString toString() const;

        quint16 pid;
        quint16 vid;
        quint8 bus;
        quint8 port;
        quint8 dClass;
        quint8 dSubClass;
        quint8 address;
    };
    using IdList = QList<Id>;

    QUsbDevice() = delete;
};

Q_DECLARE_METATYPE(QUsbDevice::Id)

// Writes the text form without quotes, so "qWarning() << id << ..." reads as one log line.
QDebug operator<<(QDebug debug, const QUsbDevice::Id& id);
