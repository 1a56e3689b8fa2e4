#pragma once

#include "serialport/SerialStation.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

namespace kalo::pc {

// The thread of one serial port: opens it, then asks it for a camera again and again, each
// poll followed by a pause. Every port polls on a thread of its own, so that cameras handed
// over on several ports at once are handed over together rather than one after another.
// The port object is created, used and deleted in this thread only.
class SerialPortPoller : public QThread
{
    Q_OBJECT
public:
    struct Pauses
    {
        // After a poll that handed a camera over, after a quiet one; each followed by `pass`.
        int handled_ms = 2000;
        int quiet_ms = 200;
        int pass_ms = 1000;
    };

    enum class State {
        Opening,
        Open,
        // The port could not be opened; the thread has ended.
        Failed,
    };

    SerialPortPoller(QString name, SerialStation station, Pauses pauses, QObject* parent = nullptr);
    // Stops the loop and joins the thread; the poll in progress, bounded, is finished first.
    ~SerialPortPoller() override;

    const QString& portName() const { return name_; }
    // Returns at once; the pause in progress ends.
    void stop();
    State state() const { return state_.load(); }
    // Whether the port has been asked for a camera at least once, and whether it reported an
    // error after its last poll.
    bool polled() const { return polled_.load(); }
    bool failed() const { return failed_.load(); }

protected:
    void run() override;

private:
    void sleepMs(int ms);

    const QString name_;
    const SerialStation station_;
    const Pauses pauses_;
    std::atomic<State> state_{State::Opening};
    std::atomic<bool> polled_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> running_{true};
    QMutex mutex_;
    QWaitCondition wake_;
};

} // namespace kalo::pc
