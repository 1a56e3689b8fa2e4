/*
 * Runs a firmware query on a new thread per check and hands its result to checked() on the owner's
 * thread. running_ marks the one check that counts, while threads_ owns every thread until it has
 * finished, so a cancelled check can wind down unheard.
 */
#include "flows/FirmwareCheck.h"

#include "flows/FlowsLog.h"
#include "uvc/FirmwareQuery.h"
#include "uvc/StoppableWait.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QThread>

#include <algorithm>

namespace kalo::pc {

FirmwareCheck::FirmwareCheck(QObject* parent)
    : QObject(parent)
{
}

FirmwareCheck::~FirmwareCheck()
{
    cancel();
    // One deadline shared by all threads: if the first takes 3000 of the 5000 ms, 2000 are left
    // for the rest.
    const QDeadlineTimer deadline(kStopWaitMs);
    for (std::unique_ptr<QThread>& thread : threads_) {
        disconnect(thread.get(), nullptr, this, nullptr);
        if (!thread->wait(deadline)) {
            // It touches only what it captured; deleting a running thread would abort.
            qCCritical(lcFlows) << "Firmware check still running after" << kStopWaitMs
                                << "ms; its thread is left running";
            static_cast<void>(thread.release());
        }
    }
}

bool FirmwareCheck::start(const UvcDevice* dev)
{
    cancel();
    reap();
    if (!dev) {
        qCWarning(lcFlows) << "No camera to check the firmware of";
        return false;
    }
    const FirmwareQuery query(*dev);
    // Shared by the thread and the slot below, so it stays valid for a thread that outlives this
    // object.
    auto answer = std::make_shared<std::pair<int, QString>>();
    threads_.emplace_back(QThread::create(
        [query, answer] { answer->first = query.isUpgradeNeeded(answer->second); }));
    QThread* thread = threads_.back().get();
    thread->setObjectName(QStringLiteral("firmware check"));
    running_ = thread;
    // The context makes the connection queued: finished comes from the thread itself.
    connect(thread, &QThread::finished, this, [this, thread, answer] {
        // A cancelled check still finishes and lands here, but running_ is by then null or a newer
        // thread.
        if (thread != running_) {
            return;
        }
        running_ = nullptr;
        emit checked(answer->first, answer->second);
    });
    thread->start();
    return true;
}

void FirmwareCheck::cancel()
{
    if (running_) {
        StoppableWait::requestStop(running_);
        running_ = nullptr;
    }
}

void FirmwareCheck::reap()
{
    // Only finished threads may go, since destroying a running QThread aborts the program.
    threads_.erase(
        std::remove_if(threads_.begin(), threads_.end(),
                       [](const std::unique_ptr<QThread>& thread) { return thread->isFinished(); }),
        threads_.end());
}

} // namespace kalo::pc
