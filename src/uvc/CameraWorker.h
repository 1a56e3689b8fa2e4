#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

class QThread;

namespace kalo::pc {

class UvcDevice;

// The thread of one ready camera on which the windows' commands run, one after another in
// the order they were posted, so that no window waits for a frame exchange or an HTTP call.
// Results come back on the thread this object lives on (the GUI thread) by a queued call.
// The worker neither owns nor deletes the camera object, which must outlive the thread: its
// registry stops the worker when the camera leaves and destroys the object after ended().
// The thread runs no event loop of its own between jobs, so a job's local event loops (the
// HTTP calls) never start the next job inside the current one.
class CameraWorker : public QObject
{
    Q_OBJECT
public:
    using Job = std::function<void(UvcDevice&)>;

    explicit CameraWorker(UvcDevice* dev, QObject* parent = nullptr);
    // Stops the thread and waits for it, at most kStopWaitMs. Should it not end by then, the
    // thread is left running with a critical log line; it then touches only the camera object.
    ~CameraWorker() override;

    CameraWorker(const CameraWorker&) = delete;
    CameraWorker& operator=(const CameraWorker&) = delete;

    // Longer than one frame exchange with its resend, the only wait a stop does not cut short.
    static constexpr int kStopWaitMs = 5000;

    // Runs job on the camera's thread after every job posted before it; dropped once the
    // worker was stopped.
    void post(Job job);

    // Runs work(UvcDevice&) on the camera's thread, then done(result) on this object's thread,
    // unless context has been destroyed by then or the worker was stopped.
    template<typename Work, typename Done>
    void ask(QObject* context, Work work, Done done)
    {
        using Result = std::invoke_result_t<Work, UvcDevice&>;
        post([queue = queue_, target = this, guard = QPointer<QObject>(context),
              work = std::move(work), done = std::move(done)](UvcDevice& dev) mutable {
            auto result = std::make_shared<Result>(work(dev));
            deliver(queue, target, [guard, done = std::move(done), result] {
                if (guard) {
                    done(*result);
                }
            });
        });
    }

    // Returns at once: queued jobs are dropped and the running one's HTTP calls and pauses
    // end early; ended() follows once the thread has finished.
    void stop();
    // Blocks the calling thread until the thread has ended or the deadline has passed.
    bool waitEnded(QDeadlineTimer deadline);

    UvcDevice* device() const { return dev_; }
    // Jobs posted and not yet finished, the running one included.
    int pending() const;

signals:
    // Queued onto this object's thread once the thread has finished.
    void ended(kalo::pc::CameraWorker* worker);

private:
    struct Queue;

    // From the camera's thread: runs fn on target's thread, unless target is being destroyed
    // or was stopped. Static, since the thread may outlive target.
    static void deliver(const std::shared_ptr<Queue>& queue, CameraWorker* target,
                        std::function<void()> fn);

    UvcDevice* const dev_;
    // Shared with the thread, which may outlive this object.
    const std::shared_ptr<Queue> queue_;
    std::unique_ptr<QThread> thread_;
};

} // namespace kalo::pc
