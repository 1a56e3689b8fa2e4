#include "uvc/CameraInitJob.h"

#include "uvc/StoppableWait.h"
#include "uvc/UvcDevice.h"
#include "uvc/UvcLog.h"

#include <QDebug>
#include <QThread>

namespace kalo::pc {

CameraInitJob::CameraInitJob(UvcDevice* dev, int settle_ms, QObject* parent)
    : QObject(parent)
    , dev_(dev)
    , outcome_(std::make_shared<std::atomic<Outcome>>(Outcome::Unsettled))
{
    thread_.reset(QThread::create([dev, settle_ms, outcome = outcome_] {
        if (StoppableWait::pauseMs(settle_ms)) {
            *outcome = dev->initDev() ? Outcome::Ready : Outcome::Failed;
        }
    }));
    thread_->setObjectName(QStringLiteral("camera init"));
    // The context makes the connection queued: finished comes from the thread itself.
    connect(thread_.get(), &QThread::finished, this, [this] { emit ended(this); });
}

CameraInitJob::~CameraInitJob()
{
    if (!thread_->isRunning()) {
        return;
    }
    stop();
    if (!waitEnded(QDeadlineTimer(kStopWaitMs))) {
        qCCritical(lcUvc) << "Camera initialisation still running after" << kStopWaitMs
                          << "ms; its thread is left running";
        static_cast<void>(thread_.release());
    }
}

void CameraInitJob::start()
{
    thread_->start();
}

void CameraInitJob::stop()
{
    StoppableWait::requestStop(thread_.get());
}

bool CameraInitJob::waitEnded(QDeadlineTimer deadline)
{
    return thread_->wait(deadline);
}

} // namespace kalo::pc
