#include "serialport/SerialPortManager.h"

#include "comm/GlobalSignals.h"
#include "serialport/SerialPortLog.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace kalo::pc {

SerialPortManager::SerialPortManager(SerialPortManagerConfig config, QObject* parent)
    : QThread(parent)
    , config_(std::move(config))
{
}

SerialPortManager::~SerialPortManager()
{
    setRunning(false);
    // Bounded: every step of a pass is, and the pauses end as soon as running_ drops.
    if (isRunning()) {
        wait();
    }
    qCDebug(lcSerialPort) << "***[" << Q_FUNC_INFO << "]***";
}

void SerialPortManager::setRunning(bool running)
{
    QMutexLocker lock(&sleep_mutex_);
    running_ = running;
    wake_.wakeAll();
}

void SerialPortManager::run()
{
    qCDebug(lcSerialPort) << "Enter SerialPortManager";
    qCDebug(lcSerialPort) << serial_ports_.size();
    while (running_) {
        const QStringList available = config_.list_ports ? config_.list_ports() : QStringList();
        discoverPorts(available);
        prunePorts(available);
        pollPorts();
        publishStatus();
        sleepMs(config_.pass_sleep_ms);
    }
    qCDebug(lcSerialPort) << "Start to quit serial port thread";
    serial_ports_.clear();
}

void SerialPortManager::discoverPorts(const QStringList& available)
{
    for (const QString& name : available) {
        const bool known
            = std::any_of(serial_ports_.begin(), serial_ports_.end(),
                          [&name](const auto& port) { return port->portName() == name; });
        if (known) {
            continue;
        }
        qCDebug(lcSerialPort).noquote() << "Find new serial port:" << name;
        auto port = std::make_unique<SerialPort>(name, config_.station);
        port->open(QIODevice::ReadWrite);
        qCDebug(lcSerialPort) << "setBaudRate:" << port->setBaudRate(QSerialPort::Baud115200);
        qCDebug(lcSerialPort) << "setDataBits:" << port->setDataBits(QSerialPort::Data8);
        qCDebug(lcSerialPort) << "setParity:" << port->setParity(QSerialPort::NoParity);
        qCDebug(lcSerialPort) << "setStopBits:" << port->setStopBits(QSerialPort::OneStop);
        qCDebug(lcSerialPort) << "setFlowControl:"
                              << port->setFlowControl(QSerialPort::NoFlowControl);
        if (port->isOpen()) {
            serial_ports_.push_back(std::move(port));
        } else {
            qCDebug(lcSerialPort).noquote() << "Open serial port failed:" << name;
        }
    }
}

void SerialPortManager::prunePorts(const QStringList& available)
{
    for (auto it = serial_ports_.begin(); it != serial_ports_.end();) {
        if (available.contains((*it)->portName())) {
            ++it;
            continue;
        }
        qCDebug(lcSerialPort).noquote() << "Serial port has been removed:" << (*it)->portName();
        it = serial_ports_.erase(it);
    }
}

void SerialPortManager::pollPorts()
{
    for (const auto& port : serial_ports_) {
        if (!running_) {
            return;
        }
        const bool handled = port->task();
        sleepMs(handled ? config_.handled_sleep_ms : config_.quiet_sleep_ms);
    }
}

void SerialPortManager::publishStatus() const
{
    QString line = QStringLiteral("|");
    for (const auto& port : serial_ports_) {
        const bool failed = port->error() != QSerialPort::NoError;
        line += failed ? QStringLiteral("<font color=red>")
                       : QStringLiteral("------<font color=green>");
        line += port->portName();
        line += failed ? QStringLiteral(" : ERR") : QStringLiteral(" : OK");
        line += QStringLiteral("</font>------|");
    }
    emit GlobalSignals::get().comStateInfoUpdate(line);
}

void SerialPortManager::sleepMs(int ms)
{
    const QDeadlineTimer deadline(std::max(ms, 0));
    QMutexLocker lock(&sleep_mutex_);
    while (running_ && !deadline.hasExpired()) {
        wake_.wait(&sleep_mutex_, deadline);
    }
}

} // namespace kalo::pc
