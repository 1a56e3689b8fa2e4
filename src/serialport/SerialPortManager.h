#pragma once

#include "serialport/SerialPortManagerConfig.h"
#include "serialport/SerialPortPoller.h"

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <vector>

namespace kalo::pc {

// The serial thread of the upgrade station: gives every serial port that shows up a poller
// of its own, which asks it for a camera and hands new cameras over to network mode, drops
// the pollers of ports that went away, and publishes one status line per pass through
// GlobalSignals::comStateInfoUpdate.
class SerialPortManager : public QThread
{
    Q_OBJECT
public:
    explicit SerialPortManager(SerialPortManagerConfig config, QObject* parent = nullptr);
    // Stops the loop and joins the thread; the polls in progress are finished first.
    ~SerialPortManager() override;

    // False ends the loop at the next step, cutting its pauses short; set it true again
    // before start() to run once more after that.
    void setRunning(bool running);

protected:
    void run() override;

private:
    void discoverPorts(const QStringList& available);
    void prunePorts(const QStringList& available);
    void publishStatus() const;
    // Returns early when the loop is told to stop.
    void sleepMs(int ms);

    SerialPortManagerConfig config_;
    // Created, stopped and destroyed in this thread only.
    std::vector<std::unique_ptr<SerialPortPoller>> pollers_;
    std::atomic<bool> running_{true};
    QMutex sleep_mutex_;
    QWaitCondition wake_;
};

} // namespace kalo::pc
