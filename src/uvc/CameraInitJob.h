#pragma once

#include <QDeadlineTimer>
#include <QObject>

#include <atomic>
#include <memory>

class QThread;

namespace kalo::pc {

class UvcDevice;

// The initialisation of one newly opened camera on a thread of its own: the settle wait, then
// UvcDevice::initDev(), which writes the camera's identity fields. Until ended() the camera
// object belongs to that thread; the GUI thread must not read those fields nor delete it.
// The job neither owns nor deletes the camera object, which must outlive the thread (see
// waitEnded()). The thread runs no event loop of its own: the local loops of the waits and
// HTTP calls are its only ones.
class CameraInitJob : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Ready,
        Failed,
        // Stopped during the settle wait: initDev() never ran.
        Unsettled,
    };

    CameraInitJob(UvcDevice* dev, int settle_ms, QObject* parent = nullptr);
    // Stops the thread and waits for it, at most kStopWaitMs. Should it not end by then, the
    // thread is left running, with a critical log line, rather than destroyed under itself;
    // it then touches nothing of this object, only the camera object.
    ~CameraInitJob() override;

    CameraInitJob(const CameraInitJob&) = delete;
    CameraInitJob& operator=(const CameraInitJob&) = delete;

    // Longer than one frame exchange, the only wait a stop does not cut short.
    static constexpr int kStopWaitMs = 5000;

    void start();
    // Returns at once; the job still ends through ended(), with the outcome it reached.
    void stop();
    // Blocks the calling thread until the thread has ended or the deadline has passed.
    bool waitEnded(QDeadlineTimer deadline);

    UvcDevice* device() const { return dev_; }
    // Valid once ended() was emitted or waitEnded() returned true.
    Outcome outcome() const { return outcome_->load(); }

signals:
    // Queued onto this object's thread once the thread has finished.
    void ended(kalo::pc::CameraInitJob* job);

private:
    UvcDevice* const dev_;
    // Shared with the thread, which may outlive this object.
    const std::shared_ptr<std::atomic<Outcome>> outcome_;
    std::unique_ptr<QThread> thread_;
};

} // namespace kalo::pc
