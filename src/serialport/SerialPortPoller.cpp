#include "serialport/SerialPortPoller.h"

#include "serialport/SerialPort.h"
#include "serialport/SerialPortLog.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <memory>
#include <utility>

namespace kalo::pc {

SerialPortPoller::SerialPortPoller(QString name, SerialStation station, Pauses pauses,
                                   QObject* parent)
    : QThread(parent)
    , name_(std::move(name))
    , station_(std::move(station))
    , pauses_(pauses)
{
}

SerialPortPoller::~SerialPortPoller()
{
    stop();
    // Bounded: a poll is, and the pauses end as soon as running_ drops.
    if (isRunning()) {
        wait();
    }
}

void SerialPortPoller::stop()
{
    QMutexLocker lock(&mutex_);
    running_ = false;
    wake_.wakeAll();
}

void SerialPortPoller::run()
{
    auto port = std::make_unique<SerialPort>(name_, station_);
    port->open(QIODevice::ReadWrite);
    qCDebug(lcSerialPort) << "setBaudRate:" << port->setBaudRate(QSerialPort::Baud115200);
    qCDebug(lcSerialPort) << "setDataBits:" << port->setDataBits(QSerialPort::Data8);
    qCDebug(lcSerialPort) << "setParity:" << port->setParity(QSerialPort::NoParity);
    qCDebug(lcSerialPort) << "setStopBits:" << port->setStopBits(QSerialPort::OneStop);
    qCDebug(lcSerialPort) << "setFlowControl:" << port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->isOpen()) {
        qCDebug(lcSerialPort).noquote() << "Open serial port failed:" << name_;
        state_ = State::Failed;
        return;
    }
    state_ = State::Open;
    while (running_) {
        const bool handled = port->task();
        failed_ = port->error() != QSerialPort::NoError;
        polled_ = true;
        sleepMs((handled ? pauses_.handled_ms : pauses_.quiet_ms) + pauses_.pass_ms);
    }
}

void SerialPortPoller::sleepMs(int ms)
{
    const QDeadlineTimer deadline(std::max(ms, 0));
    QMutexLocker lock(&mutex_);
    while (running_ && !deadline.hasExpired()) {
        wake_.wait(&mutex_, deadline);
    }
}

} // namespace kalo::pc
