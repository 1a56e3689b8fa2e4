#pragma once

#include "uvc/CameraWorker.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

namespace kalo::pc {

class UvcDevice;

// One job on a camera's worker whose answer a flow waits for. A worker that is stopped drops
// the answers it has not delivered yet, so the camera leaving mid-way would otherwise leave
// the flow waiting for good: whichever comes first, the answer or the worker's end, ends the
// call, and the other is then ignored. Lives on the GUI thread, like the worker object.
class CameraCall : public QObject
{
    Q_OBJECT
public:
    explicit CameraCall(QObject* parent = nullptr);
    ~CameraCall() override;

    // Runs work(UvcDevice&) on the worker, then done(result) here, or gone() here when the
    // worker ends first. A call still running is cancelled. False, with nothing run, without a
    // worker.
    template<typename Work, typename Done>
    bool start(CameraWorker* worker, Work work, Done done, std::function<void()> gone)
    {
        cancel();
        if (!worker) {
            return false;
        }
        watch(worker, std::move(gone));
        const unsigned call = calls_;
        worker->ask(this, std::move(work), [this, call, done = std::move(done)](auto result) {
            if (call != calls_ || !running_) {
                return;
            }
            end();
            done(result);
        });
        return true;
    }

    // Whatever the running job answers is ignored; the job itself runs to its end.
    void cancel();
    bool isRunning() const { return running_; }

private:
    void watch(CameraWorker* worker, std::function<void()> gone);
    void onWorkerGone();
    void end();

    // Tells the answer of the current call from those of calls cancelled before it.
    unsigned calls_ = 0;
    bool running_ = false;
    std::function<void()> gone_;
    QMetaObject::Connection ended_;
    QMetaObject::Connection destroyed_;
};

} // namespace kalo::pc
