#include "uvc/CameraWorker.h"

#include "uvc/StoppableWait.h"
#include "uvc/UvcLog.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

#include <deque>

namespace kalo::pc {

struct CameraWorker::Queue
{
    QMutex mutex;
    QWaitCondition wake;
    std::deque<Job> jobs;
    bool running_job = false;
    bool stopping = false;
    // Set by the destructor under the mutex: nothing may be delivered to the object any more.
    bool owner_gone = false;
};

CameraWorker::CameraWorker(UvcDevice* dev, QObject* parent)
    : QObject(parent)
    , dev_(dev)
    , queue_(std::make_shared<Queue>())
{
    thread_.reset(QThread::create([dev, queue = queue_] {
        for (;;) {
            Job job;
            {
                QMutexLocker lock(&queue->mutex);
                queue->running_job = false;
                // Waiting for work, not for a peer: stop() always wakes it.
                while (queue->jobs.empty() && !queue->stopping) {
                    queue->wake.wait(&queue->mutex);
                }
                if (queue->stopping) {
                    queue->jobs.clear();
                    return;
                }
                job = std::move(queue->jobs.front());
                queue->jobs.pop_front();
                queue->running_job = true;
            }
            job(*dev);
        }
    }));
    thread_->setObjectName(QStringLiteral("camera worker"));
    // The context makes the connection queued: finished comes from the thread itself.
    connect(thread_.get(), &QThread::finished, this, [this] { emit ended(this); });
    thread_->start();
}

CameraWorker::~CameraWorker()
{
    {
        QMutexLocker lock(&queue_->mutex);
        queue_->owner_gone = true;
    }
    if (!thread_->isRunning()) {
        return;
    }
    stop();
    if (!waitEnded(QDeadlineTimer(kStopWaitMs))) {
        qCCritical(lcUvc) << "Camera worker still running after" << kStopWaitMs
                          << "ms; its thread is left running";
        static_cast<void>(thread_.release());
    }
}

void CameraWorker::post(Job job)
{
    QMutexLocker lock(&queue_->mutex);
    if (queue_->stopping) {
        return;
    }
    queue_->jobs.push_back(std::move(job));
    queue_->wake.wakeOne();
}

void CameraWorker::stop()
{
    {
        QMutexLocker lock(&queue_->mutex);
        queue_->stopping = true;
        queue_->wake.wakeOne();
    }
    StoppableWait::requestStop(thread_.get());
}

bool CameraWorker::waitEnded(QDeadlineTimer deadline)
{
    return thread_->wait(deadline);
}

int CameraWorker::pending() const
{
    QMutexLocker lock(&queue_->mutex);
    return int(queue_->jobs.size()) + (queue_->running_job ? 1 : 0);
}

void CameraWorker::deliver(const std::shared_ptr<Queue>& queue, CameraWorker* target,
                           std::function<void()> fn)
{
    // Posted under the lock, so that the destructor either sees it posted, and the event is
    // removed with the object, or makes sure it is never posted.
    QMutexLocker lock(&queue->mutex);
    if (queue->owner_gone || queue->stopping) {
        return;
    }
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

} // namespace kalo::pc
