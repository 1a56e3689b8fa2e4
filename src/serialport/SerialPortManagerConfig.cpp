/*
 * Holds the station for the serial thread and reads the system's port names afresh at each call;
 * lister and pauses keep their defaults from the header.
 */
#include "serialport/SerialPortManagerConfig.h"

#include <QSerialPortInfo>

#include <utility>

namespace kalo::pc {

SerialPortManagerConfig::SerialPortManagerConfig(SerialStation station)
    : station(std::move(station))
{
}

QStringList SerialPortManagerConfig::systemPorts()
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        names << info.portName();
    }
    return names;
}

} // namespace kalo::pc
