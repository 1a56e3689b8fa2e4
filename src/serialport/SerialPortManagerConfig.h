#pragma once

#include "serialport/SerialStation.h"

#include <QStringList>

#include <functional>

namespace kalo::pc {

// What the serial thread works with: the station, where the ports come from, and the pauses
// of its loop. The pauses are the station's unless a test needs a quicker loop.
struct SerialPortManagerConfig
{
    // The ports present now, named as QSerialPort::portName() reports them. Called from the
    // serial thread.
    using PortLister = std::function<QStringList()>;

    explicit SerialPortManagerConfig(SerialStation station);

    // The machine's serial ports. Pseudo-terminals are not among them; a lister that knows
    // them stands in for this where they are wanted.
    static QStringList systemPorts();

    SerialStation station;
    PortLister list_ports = &SerialPortManagerConfig::systemPorts;
    // After a port handed a camera over, after a quiet port, after each pass.
    int handled_sleep_ms = 2000;
    int quiet_sleep_ms = 200;
    int pass_sleep_ms = 1000;
};

} // namespace kalo::pc
