#pragma once

#include "serialport/SerialPort.h"
#include "serialport/SerialPortManagerConfig.h"

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <vector>

namespace kalo::pc {

// The serial thread of the upgrade station: opens every serial port that shows up, asks each
// in turn for a camera, hands new cameras over to network mode, and publishes one status
// line per pass through GlobalSignals::comStateInfoUpdate. The port objects are created,
// used and deleted in this thread only.
class SerialPortManager : public QThread
{
    Q_OBJECT
public:
    explicit SerialPortManager(SerialPortManagerConfig config, QObject* parent = nullptr);
    // Stops the loop and joins the thread; the poll in progress is finished first.
    ~SerialPortManager() override;

    // False ends the loop at the next step, cutting its pauses short; set it true again
    // before start() to run once more after that.
    void setRunning(bool running);

protected:
    void run() override;

private:
    void discoverPorts(const QStringList& available);
    void prunePorts(const QStringList& available);
    void pollPorts();
    void publishStatus() const;
    // Returns early when the loop is told to stop.
    void sleepMs(int ms);

    SerialPortManagerConfig config_;
    std::vector<std::unique_ptr<SerialPort>> serial_ports_;
    std::atomic<bool> running_{true};
    QMutex sleep_mutex_;
    QWaitCondition wake_;
};

} // namespace kalo::pc
