/*
 * Runs a SimCameraPersonality in a thread of its own and passes the calls of other threads to it.
 * Plugging and unplugging wait for that thread, a switch is only posted to it, and the remaining
 * calls go straight to the personality from the caller's thread.
 */
#include "sim/camera/SimCameraNetwork.h"

#include <QMetaObject>

namespace kalo::pc {

SimCameraNetwork::SimCameraNetwork(std::shared_ptr<SimCamera> camera, SimUsbBus& bus,
                                   const SimCameraNetConfig& config)
    : camera_(std::move(camera))
    , personality_(new SimCameraPersonality(camera_, bus, config))
{
    thread_.setObjectName(QStringLiteral("sim camera"));
    // From here on its timers and queued calls run in the camera's thread, which is also where it
    // is deleted once that thread finishes.
    personality_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, personality_, &QObject::deleteLater);
    thread_.start();
    // Called under the camera's lock on the device thread: only posts.
    SimCameraPersonality* personality = personality_;
    camera_->setSwitchHandler([personality](const SimSwitchRequest& request) {
        QMetaObject::invokeMethod(
            personality, [personality, request] { personality->takeSwitch(request); },
            Qt::QueuedConnection);
    });
}

SimCameraNetwork::~SimCameraNetwork()
{
    // The order matters: without the handler no new switch frame is posted, and unplug() waits for
    // the camera's thread, so its event loop must still be running. Only then may the thread stop.
    camera_->setSwitchHandler({});
    unplug();
    thread_.quit();
    thread_.wait();
}

void SimCameraNetwork::plug()
{
    // Must not be called from the camera's own thread, for instance from the upgrade starter: it
    // would wait for itself forever.
    QMetaObject::invokeMethod(
        personality_, [this] { personality_->plugUvc(); }, Qt::BlockingQueuedConnection);
}

void SimCameraNetwork::unplug()
{
    QMetaObject::invokeMethod(
        personality_, [this] { personality_->unplug(); }, Qt::BlockingQueuedConnection);
}

void SimCameraNetwork::switchToNetwork(const QString& address)
{
    SimCameraPersonality* personality = personality_;
    QMetaObject::invokeMethod(
        personality, [personality, address] { personality->switchToNetwork(address); },
        Qt::QueuedConnection);
}

SimCameraNetwork::Mode SimCameraNetwork::mode() const
{
    return personality_->mode();
}

QString SimCameraNetwork::address() const
{
    return personality_->address();
}

QUsbDevice::Id SimCameraNetwork::networkId() const
{
    return personality_->networkId();
}

QList<SimHttpRecord> SimCameraNetwork::requests() const
{
    return personality_->requests();
}

QList<SimUpgradeRequest> SimCameraNetwork::upgradeRequests() const
{
    return personality_->upgradeRequests();
}

QList<SimClientRecord> SimCameraNetwork::clientRequests() const
{
    return personality_->clientRequests();
}

void SimCameraNetwork::setUpgradeStarter(std::function<void(const SimUpgradeRequest&)> starter)
{
    personality_->setUpgradeStarter(std::move(starter));
}

} // namespace kalo::pc
