#include "uvc/StoppableWait.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace kalo::pc {

void StoppableWait::requestStop(QThread* thread)
{
    // Marked first, so that a loop ended by quit() finds the reason when it returns.
    thread->requestInterruption();
    thread->quit();
}

bool StoppableWait::stopRequested()
{
    return QThread::currentThread()->isInterruptionRequested();
}

bool StoppableWait::pauseMs(int ms)
{
    if (stopRequested()) {
        return false;
    }
    if (ms > 0) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !stopRequested();
}

} // namespace kalo::pc
