#include "flows/CameraCall.h"

namespace kalo::pc {

CameraCall::CameraCall(QObject* parent)
    : QObject(parent)
{
}

CameraCall::~CameraCall()
{
    cancel();
}

void CameraCall::watch(CameraWorker* worker, std::function<void()> gone)
{
    ++calls_;
    running_ = true;
    gone_ = std::move(gone);
    // The registry ends a departing camera's worker and deletes it on ended(); a worker
    // deleted by its owner directly never sends ended(), hence both.
    ended_ = connect(worker, &CameraWorker::ended, this, &CameraCall::onWorkerGone);
    destroyed_ = connect(worker, &QObject::destroyed, this, &CameraCall::onWorkerGone);
}

void CameraCall::onWorkerGone()
{
    if (!running_) {
        return;
    }
    const std::function<void()> gone = std::move(gone_);
    end();
    if (gone) {
        gone();
    }
}

void CameraCall::end()
{
    running_ = false;
    gone_ = nullptr;
    disconnect(ended_);
    disconnect(destroyed_);
}

void CameraCall::cancel()
{
    ++calls_;
    end();
}

} // namespace kalo::pc
