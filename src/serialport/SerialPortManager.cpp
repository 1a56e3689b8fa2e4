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
    // Changing the flag under the mutex keeps the wake-up from falling between the check of
    // running_ and the wait in sleepMs(), where it would be lost.
    QMutexLocker lock(&sleep_mutex_);
    running_ = running;
    wake_.wakeAll();
}

void SerialPortManager::run()
{
    qCDebug(lcSerialPort) << "Enter SerialPortManager";
    qCDebug(lcSerialPort) << pollers_.size();
    while (running_) {
        const QStringList available = config_.list_ports ? config_.list_ports() : QStringList();
        discoverPorts(available);
        prunePorts(available);
        publishStatus();
        sleepMs(config_.pass_sleep_ms);
    }
    qCDebug(lcSerialPort) << "Start to quit serial port thread";
    // All are told first, so that their last polls end together.
    for (const auto& poller : pollers_) {
        poller->stop();
    }
    pollers_.clear();
}

void SerialPortManager::discoverPorts(const QStringList& available)
{
    for (const QString& name : available) {
        const bool known
            = std::any_of(pollers_.begin(), pollers_.end(),
                          [&name](const auto& poller) { return poller->portName() == name; });
        if (known) {
            continue;
        }
        qCDebug(lcSerialPort).noquote() << "Find new serial port:" << name;
        const SerialPortPoller::Pauses pauses{config_.handled_sleep_ms, config_.quiet_sleep_ms,
                                              config_.pass_sleep_ms};
        pollers_.push_back(std::make_unique<SerialPortPoller>(name, config_.station, pauses));
        pollers_.back()->start();
    }
}

// A port that could not be opened is dropped too, and found as new on the next pass.
void SerialPortManager::prunePorts(const QStringList& available)
{
    for (auto it = pollers_.begin(); it != pollers_.end();) {
        SerialPortPoller& poller = **it;
        if (poller.state() == SerialPortPoller::State::Failed) {
            it = pollers_.erase(it);
            continue;
        }
        if (available.contains(poller.portName())) {
            ++it;
            continue;
        }
        qCDebug(lcSerialPort).noquote() << "Serial port has been removed:" << poller.portName();
        it = pollers_.erase(it);
    }
}

void SerialPortManager::publishStatus() const
{
    QString line = QStringLiteral("|");
    for (const auto& poller : pollers_) {
        // A port shows once it has been asked for a camera.
        if (poller->state() != SerialPortPoller::State::Open || !poller->polled()) {
            continue;
        }
        const bool failed = poller->failed();
        line += failed ? QStringLiteral("<font color=red>")
                       : QStringLiteral("------<font color=green>");
        line += poller->portName();
        line += failed ? QStringLiteral(" : ERR") : QStringLiteral(" : OK");
        line += QStringLiteral("</font>------|");
    }
    emit GlobalSignals::get().comStateInfoUpdate(line);
}

void SerialPortManager::sleepMs(int ms)
{
    // A negative value would mean no deadline at all to QDeadlineTimer, hence the lower bound of
    // 0. The deadline is fixed once, so a spurious wake-up resumes the wait without lengthening
    // it.
    const QDeadlineTimer deadline(std::max(ms, 0));
    QMutexLocker lock(&sleep_mutex_);
    while (running_ && !deadline.hasExpired()) {
        wake_.wait(&sleep_mutex_, deadline);
    }
}

} // namespace kalo::pc
